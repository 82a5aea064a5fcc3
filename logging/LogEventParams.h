#pragma once
// One accepted log entry on its way to the event-log server.

#include <cstdint>
#include <string>

struct LogEventParams {
  std::u16string component;
  std::int32_t type = 0;
  std::int32_t level = 0;  // after the filter has possibly raised it
  std::int32_t time = 0;   // seconds since 1970-01-01 00:00 UTC
  std::u16string text;
};
