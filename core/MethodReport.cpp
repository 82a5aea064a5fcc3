#include "core/MethodReport.h"

#include <string_view>

#include "platform/host/SharedStatus.h"
#include "platform/text/Text.h"

namespace {

constexpr int kRunFlagRetries = 10;
constexpr int kRunFlag74 = 74;
constexpr int kRunFlag75 = 75;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         platform::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

void ReadHplcImportFlags(int& value74, int& value75) {
  int retries = kRunFlagRetries;
  while (!platform::QLStatusGetInt(kRunFlag74, &value74) && retries > 0) --retries;
  while (!platform::QLStatusGetInt(kRunFlag75, &value75) && retries > 0) --retries;
}

std::vector<std::string> MethodReportLines(const std::u16string& report) {
  const std::string text = platform::ToUtf8(report);
  std::vector<std::string> lines;
  std::size_t start = text.find_first_not_of("\r\n");
  while (start != std::string::npos) {
    const std::size_t stop = text.find_first_of("\r\n", start);
    std::string line = text.substr(start, stop == std::string::npos ? stop : stop - start);
    if (!StartsWithNoCase(line, "<?xml")) lines.push_back(std::move(line));
    if (stop == std::string::npos) break;
    start = text.find_first_not_of("\r\n", stop);
  }
  return lines;
}
