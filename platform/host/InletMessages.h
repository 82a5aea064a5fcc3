#pragma once
// Window message numbers the host's inlet utilities library exports; GenericOp codes are these,
// and the GC's additional status goes to the host's inlet editor window as the last.

#include "platform/Types.h"

inline constexpr UINT kInletMessageBase = 0x0400 + 0x0700;  // the host's private message range

inline constexpr UINT WM_LC_RUN_NO_INJECT = kInletMessageBase + 1;
inline constexpr UINT WM_ZEPHANE_REQUEST_EXCLUSIVE = kInletMessageBase + 2;
inline constexpr UINT WM_ZEPHANE_RELEASE_EXCLUSIVE = kInletMessageBase + 3;
// A data message of the GC's additional-status bytes (core/GCSystemAddtionalStatus.h).
inline constexpr UINT WM_GCSYSTEM_ADDITIONALSTATUS = kInletMessageBase + 4;
