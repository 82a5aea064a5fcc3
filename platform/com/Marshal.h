#pragma once
// Handing an interface to another thread. The owning thread marshals it into a stream; the
// receiving thread takes a proxy out of the stream. All proxies of one component object (found
// by its IUnknown identity) share one lock that every call into the object goes through, so a
// component written for one thread stays safe while worker threads poll it.
//
// Only calls through proxies are serialised with each other: once an object is shared, a thread
// that keeps calling it directly (the creating one, say) should take a proxy of its own.
//
// Proxies exist for the interfaces registered with RegisterInterfaceProxy
// (platform/com/InterfaceProxy.h); the instrument interfaces are registered with the built-in
// components.

#include "platform/com/Com.h"

// A carrier for one marshalled reference, usable once. Releasing a stream that was never
// unmarshalled drops the reference it carries.
struct IStream : IUnknown {
 protected:
  ~IStream() = default;
};
template <>
struct InterfaceId<IStream> {
  static constexpr IID value = platform::GuidLiteral("{0000000C-0000-0000-C000-000000000046}");
};

// Marshals `object`'s interface `iid` into a new stream (one reference for the caller). The
// object must offer `iid`, and `iid` must have a registered proxy or be IUnknown: E_NOINTERFACE
// otherwise. `object` may itself be a proxy; the new proxy then shares its lock.
HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream);

// Unmarshals a proxy for `iid` from `stream` and releases the caller's reference to the stream,
// whatever the outcome. A stream that is not one of ours, or whose reference was already taken,
// gives E_INVALIDARG.
HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** object);
