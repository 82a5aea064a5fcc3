#pragma once
// What a component shipped as a shared library provides. A component includes this header and
// platform/com/Com.h (plus the headers of the interfaces it implements) and links nothing of the
// library: everything it needs from Com.h is inline.
//
// The host finds the library through HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (the
// default value is the library's absolute path), loads it once and keeps it loaded for the life
// of the process, and asks it for the class object of `clsid` through InletGetClassObject.
//
// Nothing may throw out of these functions or out of any interface operation: the host sees
// them as C calls, and an exception from a library built with another compiler or runtime
// cannot unwind into it. Answer a failure code instead.

#include "platform/com/Com.h"

// Creates instances of one class. The host asks for it, creates, and releases it.
struct IClassFactory : IUnknown {
  // `outer` is for aggregation, which components here refuse with CLASS_E_NOAGGREGATION.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  // Holds the library loaded while locked; since the host never unloads a library, a component
  // may just answer S_OK.
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};
template <>
struct InterfaceId<IClassFactory> {
  static constexpr IID value = platform::GuidLiteral("{00000001-0000-0000-C000-000000000046}");
};

extern "C" {

// Required. Hands out the class object of `clsid` (an IClassFactory when `iid` asks for one)
// with one reference for the caller. A class the library does not provide answers
// CLASS_E_CLASSNOTAVAILABLE; *object is null on any failure.
[[gnu::visibility("default")]] HRESULT InletGetClassObject(const CLSID* clsid, const IID* iid,
                                                           void** object);

// Optional. S_OK when no object of the library is alive and no LockServer lock is held, else
// S_FALSE. The host keeps libraries loaded, so it does not depend on the answer.
[[gnu::visibility("default")]] HRESULT InletCanUnloadNow();

}  // extern "C"

namespace platform {

// The entry points' names and types, for the host's symbol look-up.
inline constexpr char kGetClassObjectSymbol[] = "InletGetClassObject";
inline constexpr char kCanUnloadNowSymbol[] = "InletCanUnloadNow";
using GetClassObjectFunction = HRESULT (*)(const CLSID* clsid, const IID* iid, void** object);
using CanUnloadNowFunction = HRESULT (*)();

}  // namespace platform
