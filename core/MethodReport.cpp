/*
 * Handles a method's texts around its use by a component, with free functions that share no state.
 * AppendMethodReport is the main path: it asks the instrument for a UTF-16 report,
 * MethodReportLines converts that to UTF-8 and splits it, and the lines go into the record one by
 * one. ShowMethodReadError and NoMethodText cover a method file that could not be used.
 */
#include "core/MethodReport.h"

#include <new>
#include <string_view>

#include "instrument/InstrumentInterfaces.h"
#include "logging/InletEventLogger.h"
#include "platform/host/FileException.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/SharedStatus.h"
#include "platform/host/UserInterface.h"
#include "platform/text/Text.h"

namespace {

constexpr int kRunFlagRetries = 10;
constexpr int kRunFlag74 = 74;
constexpr int kRunFlag75 = 75;
// The print type of a method report for the experiment record.
constexpr LONG kPrintType = 4;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         platform::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

void ReadHplcImportFlags(int& value74, int& value75) {
  // Both loops draw on this one counter: if status 74 fails four times before it succeeds, six
  // repeats remain for status 75.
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
    // On the last line stop is npos, which makes substr take the rest of the text. For
    // "a\r\n\r\nb" the loop yields "a" and "b".
    std::string line = text.substr(start, stop == std::string::npos ? stop : stop - start);
    if (!StartsWithNoCase(line, "<?xml")) lines.push_back(std::move(line));
    if (stop == std::string::npos) break;
    start = text.find_first_not_of("\r\n", stop);
  }
  return lines;
}

std::string NoMethodText(const std::string& path) {
  return platform::StrFormat("The method file %s holds no method.", path.c_str());
}

bool ShowMethodReadError(std::exception_ptr error) {
  try {
    // The pointer must hold an exception, as rethrowing a null one is undefined. Rethrowing lets
    // the handlers below choose the message by type.
    std::rethrow_exception(error);
  } catch (const platform::FileException& e) {
    platform::host::ShowErrorReport(e.what());
  } catch (const std::bad_alloc&) {
    platform::host::ShowErrorReport("Out of memory.");
  } catch (const std::exception& e) {
    platform::host::ShowErrorReport(e.what());
  } catch (...) {
    return false;
  }
  return true;
}

void AppendMethodReport(CGenericExpRecord& record, CInletEventLogger& logger,
                        IInstrument* instrument, const std::u16string& methodXml,
                        const std::string& notImplemented) {
  logger.LogFormat(LogType::Information, LogLevel::Trace,
                   "PrintMethod() HVR method called with print type:%d",
                   static_cast<int>(kPrintType));
  if (!instrument) return;
  std::u16string report;
  const HRESULT hr = instrument->PrintMethod(methodXml, std::u16string(), kPrintType, &report);
  if (SUCCEEDED(hr)) {
    for (const std::string& line : MethodReportLines(report)) {
      record.AppendText(line.c_str());
      record.AppendText("\n");
    }
  } else if (hr == E_NOTIMPL) {
    // This text goes in as it stands, without the line break that report lines get.
    record.AppendText(notImplemented.c_str());
  }
}
