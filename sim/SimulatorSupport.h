#pragma once
// Small pieces every simulated instrument uses at its component boundary.

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/Com.h"
#include "platform/text/Text.h"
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

// A data read the link lost, as opposed to one the caller asked for wrongly (a bad channel or
// pointer, a buffer too small) that the caller learns of from the result.
inline bool IsLostRead(HRESULT result) {
  return FAILED(result) && result != E_INVALIDARG && result != E_POINTER &&
         result != MakeHResult(0x8007007A);  // ERROR_INSUFFICIENT_BUFFER
}

// GetData as every simulator runs it (Operation), with each read the link lost put on the
// instrument's error list as a warning, as an instrument reports a flaky link: a control reads
// again at its next pass and says nothing, so the host learns of it only from the list. While
// nobody reads the list, at most kMostListedLostReads entries are added, the last saying so.
inline constexpr std::size_t kMostListedLostReads = 100;
template <class Data, class Body>
HRESULT DataRead(Data& data, LONG channel, Body&& body) {
  const HRESULT result = Operation(data, "GetData", std::forward<Body>(body));
  if (!IsLostRead(result)) return result;
  constexpr LONG kWarningLevel = 2;
  std::lock_guard lock(data.mutex);
  if (data.errors.size() >= kMostListedLostReads) return result;
  const bool last = data.errors.size() + 1 == kMostListedLostReads;
  data.errors.push_back(
      {kWarningLevel, 0,
       platform::ToUtf16(platform::StrFormat(
           "Reading the data of channel %d failed (0x%08X)%s", static_cast<int>(channel),
           static_cast<unsigned>(result),
           last ? "; further failures are not listed until the list is read" : ""))});
  return result;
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
