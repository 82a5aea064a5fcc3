#pragma once
// Small pieces every simulated instrument uses at its component boundary.

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "platform/com/Com.h"
#include "platform/xml/XmlDocument.h"

namespace inlet_sim {

template <class Body>
HRESULT Guarded(Body&& body) {
  // Nothing may leave a component as an exception.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// One component operation as every simulator runs it: under the simulator's lock, counted and
// failing as the fault settings say for `name`, and never letting an exception out, unless the
// call-N fault is told to throw one.
template <class Data, class Body>
HRESULT Operation(Data& data, std::string_view name, Body&& body) {
  HRESULT failure = S_OK;
  {
    std::lock_guard lock(data.mutex);
    if (data.injector.FailsThisCall(name, &failure)) return failure;
  }
  return Guarded([&] {
    std::lock_guard lock(data.mutex);
    if (data.Fails(name, &failure)) return failure;
    return body();
  });
}

inline void PutFloatLittleEndian(float value, BYTE* out) {
  std::uint32_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(bits >> (8 * i));
}

// Exclusive control as RequestExclusive and ReleaseExclusive grant it: the first requester, or
// the holder asking again, gets it. Not thread-safe: the simulator calls it under its own lock.
class ExclusiveControl {
 public:
  // The requester is its user on its computer; an unreadable record is an anonymous one.
  void Request(const std::u16string& requestor, BYTE* granted, std::u16string* holder) {
    std::u16string user;
    std::u16string system;
    platform::XmlDocument document;
    if (document.LoadXml(requestor)) {
      user = document.DocumentElement().SelectSingleNode(u"User").Text();
      system = document.DocumentElement().SelectSingleNode(u"System").Text();
    }
    const bool sameHolder = holderUser_ == user && holderSystem_ == system;
    if (!held_ || sameHolder) {
      held_ = true;
      holderUser_ = user;
      holderSystem_ = system;
    }
    *granted = holderUser_ == user && holderSystem_ == system ? 1 : 0;
    *holder = holderUser_;
  }

  void Release() {
    held_ = false;
    holderUser_.clear();
    holderSystem_.clear();
  }

 private:
  bool held_ = false;
  std::u16string holderUser_;
  std::u16string holderSystem_;
};

}  // namespace inlet_sim
