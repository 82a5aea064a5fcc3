#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>

namespace inlet_logging {

std::size_t CaptureFormat(char* out, std::size_t capacity, const char* format, va_list args);
bool FormatCaptured(const char* data, std::size_t size, std::string& out);

}  // namespace inlet_logging
