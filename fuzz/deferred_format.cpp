// Captured printf calls read back: any bytes are either refused, leaving the text as it was, or
// made into a C string within the bound, without reading past them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "logging/DeferredFormat.h"

namespace {

constexpr std::size_t kLimit = std::size_t{1} << 16;

void FormatOnce(const char* data, std::size_t size) {
  const std::string before = "kept";
  std::string out = before;
  if (!inlet_logging::FormatCapturedWithin(data, size, out, kLimit)) {
    inlet_fuzz::Check(out == before, "a refused capture changed the text");
    return;
  }
  inlet_fuzz::Check(out.compare(0, before.size(), before) == 0, "the text was not appended");
  inlet_fuzz::Check(out.size() - before.size() <= kLimit, "the text passes the limit");
  inlet_fuzz::Check(out.find('\0', before.size()) == std::string::npos, "the text holds a NUL");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FormatOnce(reinterpret_cast<const char*>(data), size);
  // Again with the size field made right, so that inputs which grew or shrank reach the
  // arguments as well.
  if (size >= 8 && size <= UINT32_MAX) {
    std::vector<char> copy(data, data + size);
    const auto total = static_cast<std::uint32_t>(size);
    std::memcpy(copy.data() + 4, &total, sizeof total);
    FormatOnce(copy.data(), copy.size());
  }
  return 0;
}
