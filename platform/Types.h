#pragma once
// Fixed-width types with the names and widths the host's interfaces are written in.

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = int;
using HRESULT = std::int32_t;
using VARIANT_BOOL = std::int16_t;

// An opaque window handle; nothing in the library dereferences one.
using HWND = struct HostWindow*;

constexpr DWORD INFINITE = 0xFFFFFFFFu;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
