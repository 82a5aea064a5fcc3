#pragma once
// The component model: result codes, GUIDs, reference-counted interfaces, a smart pointer, and
// creation of components by class identifier through the process-wide component registry.

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/Types.h"

// ---- Result codes -------------------------------------------------------------------------

constexpr bool SUCCEEDED(HRESULT hr) {
  return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
  return hr < 0;
}

constexpr HRESULT MakeHResult(std::uint32_t value) {
  return static_cast<HRESULT>(value);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHResult(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005);
inline constexpr HRESULT E_HANDLE = MakeHResult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x8004015A);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9);
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(0x80010106);
inline constexpr HRESULT RPC_E_DISCONNECTED = MakeHResult(0x80010108);
inline constexpr HRESULT RPC_E_SERVERFAULT = MakeHResult(0x80010105);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009);

namespace platform {
// The operating system's message text for a result code, without a trailing line break; empty
// for a code it has no text for.
std::string HResultMessage(HRESULT hr);
}  // namespace platform

// ---- GUIDs --------------------------------------------------------------------------------

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
  friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
inline constexpr GUID GUID_NULL{};

namespace platform {

// Parses the registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in either
// case); false for any other text.
bool ParseGuid(std::string_view text, GUID* out);
// The registry text form, upper-case hex, with braces.
std::string FormatGuid(const GUID& guid);

namespace detail {
constexpr int HexValue(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : -1;
}
constexpr std::uint64_t HexField(const char* s, int digits) {
  std::uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = HexValue(s[i]);
    if (d < 0) throw "invalid GUID literal";  // only ever evaluated at compile time
    v = v * 16 + static_cast<std::uint64_t>(d);
  }
  return v;
}
}  // namespace detail

// A GUID written in source in its registry text form, checked at compile time.
consteval GUID GuidLiteral(const char (&s)[39]) {
  if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
    throw "invalid GUID literal";
  GUID g;
  g.Data1 = static_cast<std::uint32_t>(detail::HexField(s + 1, 8));
  g.Data2 = static_cast<std::uint16_t>(detail::HexField(s + 10, 4));
  g.Data3 = static_cast<std::uint16_t>(detail::HexField(s + 15, 4));
  g.Data4[0] = static_cast<std::uint8_t>(detail::HexField(s + 20, 2));
  g.Data4[1] = static_cast<std::uint8_t>(detail::HexField(s + 22, 2));
  for (int i = 0; i < 6; ++i)
    g.Data4[2 + i] = static_cast<std::uint8_t>(detail::HexField(s + 25 + 2 * i, 2));
  return g;
}

}  // namespace platform

// The host's spellings. CLSIDFromString answers CO_E_CLASSSTRING for bad text.
HRESULT CLSIDFromString(const std::u16string& text, CLSID* out);
HRESULT IIDFromString(const std::u16string& text, IID* out);
std::u16string StringFromCLSID(REFCLSID clsid);

// ---- Interfaces ---------------------------------------------------------------------------

// Each interface names its identifier by specialising InterfaceId.
template <class Interface>
struct InterfaceId;

template <class Interface>
constexpr const IID& IidOf() {
  return InterfaceId<Interface>::value;
}

// Every component interface starts with these three operations. Objects are destroyed only by
// their last Release, never by delete through an interface.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
template <>
struct InterfaceId<IUnknown> {
  static constexpr IID value = platform::GuidLiteral("{00000000-0000-0000-C000-000000000046}");
};

// The automation operations that dual interfaces carry before their own; components of this
// system answer E_NOTIMPL for all four.
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, DWORD locale, void** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, const char16_t** names, UINT count, DWORD locale,
                                LONG* ids) = 0;
  virtual HRESULT Invoke(LONG id, REFIID iid, DWORD locale, WORD flags, void* params, void* result,
                         void* exception, UINT* argError) = 0;

 protected:
  ~IDispatch() = default;
};
template <>
struct InterfaceId<IDispatch> {
  static constexpr IID value = platform::GuidLiteral("{00020400-0000-0000-C000-000000000046}");
};

// Owns one reference to an interface and releases it exactly once.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference to p.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return p_; }
  T* operator->() const {
    assert(p_);
    return p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

  // For an out argument that receives a new reference; the pointer must be empty.
  T** operator&() {
    assert(!p_ && "ComPtr receiving an interface must be empty");
    return &p_;
  }
  void** PutVoid() {
    assert(!p_ && "ComPtr receiving an interface must be empty");
    return reinterpret_cast<void**>(&p_);
  }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Adopts a reference the caller already holds.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  [[nodiscard]] T* Detach() { return std::exchange(p_, nullptr); }

  // Queries the object for another interface; the result stays empty on failure. `out` may be
  // this pointer itself.
  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    U* raw = nullptr;
    const HRESULT hr = QueryInto(&raw);
    out->Attach(raw);
    return hr;
  }
  // The form `p.As(&q)` takes, since operator& hands out the raw slot; q must be empty.
  template <class U>
  HRESULT As(U** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    return QueryInto(out);
  }

 private:
  template <class U>
  HRESULT QueryInto(U** out) const {
    if (!p_) return E_POINTER;
    void* raw = nullptr;
    const HRESULT hr = p_->QueryInterface(IidOf<U>(), &raw);
    // A failed query hands out nothing, whatever the object wrote.
    *out = SUCCEEDED(hr) ? static_cast<U*>(raw) : nullptr;
    return hr;
  }

  T* p_ = nullptr;
};

namespace platform {

template <class Base>
class NoAutomation;

namespace detail {
// The interface a base of ComObject stands for: NoAutomation<IFoo> answers as IFoo.
template <class I>
struct ImplementedInterface {
  using type = I;
};
template <class Base>
struct ImplementedInterface<NoAutomation<Base>> : ImplementedInterface<Base> {};
}  // namespace detail

// Reference counting and QueryInterface for a component implementing `Interfaces`. It answers
// IUnknown, each listed interface, and IDispatch when a listed interface derives from it.
// Either NoAutomation<ComObject<IFoo>> or ComObject<NoAutomation<IFoo>> supplies the automation
// operations.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IidOf<IUnknown>()) {
      *object = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      (TryInterface<Interfaces>(iid, object) || ...);
    }
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

 private:
  using First = typename detail::ImplementedInterface<
      std::tuple_element_t<0, std::tuple<Interfaces...>>>::type;
  template <class Base>
  bool TryInterface(REFIID iid, void** object) {
    using I = typename detail::ImplementedInterface<Base>::type;
    if (iid == IidOf<I>()) {
      *object = static_cast<I*>(this);
    } else if constexpr (std::is_base_of_v<IDispatch, I>) {
      if (iid == IidOf<IDispatch>()) *object = static_cast<IDispatch*>(static_cast<I*>(this));
    }
    return *object != nullptr;
  }
  std::atomic<ULONG> refs_{0};
};

// IDispatch operations for components that offer none.
template <class Base>
class NoAutomation : public Base {
 public:
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return E_NOTIMPL;
  }
  HRESULT GetTypeInfo(UINT, DWORD, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const char16_t**, UINT, DWORD, LONG*) override { return E_NOTIMPL; }
  HRESULT Invoke(LONG, REFIID, DWORD, WORD, void*, void*, void*, UINT*) override {
    return E_NOTIMPL;
  }

 protected:
  ~NoAutomation() = default;
};

// Creates a T (a ComObject) and queries it for `iid`; the object dies if the query fails.
template <class T, class... Args>
HRESULT CreateComObject(REFIID iid, void** out, Args&&... args) {
  if (!out) return E_POINTER;
  *out = nullptr;
  T* object = new (std::nothrow) T(std::forward<Args>(args)...);
  if (!object) return E_OUTOFMEMORY;
  object->AddRef();
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

}  // namespace platform
