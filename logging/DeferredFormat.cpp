#include "logging/DeferredFormat.h"

namespace inlet_logging {

std::size_t CaptureFormat(char*, std::size_t, const char*, va_list) {
  return 0;
}
bool FormatCaptured(const char*, std::size_t, std::string&) {
  return false;
}

}  // namespace inlet_logging
