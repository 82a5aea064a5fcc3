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
// Window message arguments and a window procedure's result: pointer-sized, as the host's are.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// An opaque window handle; nothing in the library dereferences one.
using HWND = struct HostWindow*;

constexpr DWORD INFINITE = 0xFFFFFFFFu;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
