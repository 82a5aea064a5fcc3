#pragma once
// Small pieces every simulated instrument uses at its component boundary.

#include <cstdint>
#include <cstring>
#include <new>

#include "platform/com/Com.h"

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

inline void PutFloatLittleEndian(float value, BYTE* out) {
  std::uint32_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(bits >> (8 * i));
}

}  // namespace inlet_sim
