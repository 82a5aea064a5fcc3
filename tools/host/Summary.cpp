/*
 * Turns a RunSummary into a JSON document and into the one line a run ends with. WriteSummaryText
 * lays the document out and hands it over in pieces; FormatSummary gathers these in a string,
 * WriteSummaryFile in blocks that go to a temporary file, which then replaces the old summary.
 * Small helpers build a sample's entry from its devices, channels and warnings. Texts that may
 * hold odd bytes pass through SummaryText, because the JSON library throws on invalid UTF-8 when
 * it dumps; DecodeSummaryText undoes the escaping.
 */
#include "tools/host/Summary.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/Version.h"
#include "platform/text/Text.h"

namespace inlet_run {
namespace {

using Json = nlohmann::ordered_json;

// Null marks a value that is absent, so a reader need not take an empty text for one.
Json TextOrNull(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(SummaryText(text));
}

// A value as the document dumped with an indent of 2 holds it `depth` levels down: its lines
// after the first move right with it. Texts never hold a raw line break (it is escaped), so
// every line break is the layout's.
std::string Nested(const Json& value, int depth) {
  // At depth 2 each line after the first gets 4 more blanks, so a member that dump(2) indents by 2
  // ends up indented by 6.
  const std::string text = value.dump(2);
  const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
  std::string nested;
  nested.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    nested += c;
    if (c == '\n') nested += indent;
  }
  return nested;
}

// The shortest decimal form of a 32-bit float, so times written as floats read as written.
double FloatValue(float value) {
  // 0.1f widened straight to double would print as 0.10000000149011612; written as "0.1" and read
  // back as a double it prints as 0.1. `back` starts as the plain widening, which stands if the
  // reading fails.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  double back = value;
  std::from_chars(buffer, result.ptr, back);
  return back;
}

Json Warnings(const std::vector<InstrumentWarning>& warnings) {
  Json list = Json::array();
  // Indexed by level, so the range is checked before use; a level such as 4 or -1 is written as
  // "?".
  static constexpr const char* kLevels[] = {"None", "Info", "Warning", "Fatal"};
  for (const InstrumentWarning& warning : warnings) {
    list.push_back(
        {{"level", warning.level >= 0 && warning.level <= 3 ? kLevels[warning.level] : "?"},
         {"text", SummaryText(warning.text)},
         {"run_time_min", FloatValue(warning.runTime)}});
  }
  return list;
}

Json GcReading(const GcStatusReading& gc) {
  return {{"oven_temperature_c", FloatValue(gc.ovenTemperature)},
          {"front_pressure_psi", FloatValue(gc.frontPressure)},
          {"back_pressure_psi", FloatValue(gc.backPressure)},
          {"front_flow_ml_min", FloatValue(gc.frontFlow)},
          {"back_flow_ml_min", FloatValue(gc.backFlow)},
          {"run_time_remaining_min", FloatValue(gc.runTimeRemaining)},
          {"cryo_timeout_min", FloatValue(gc.cryoTimeOut)},
          {"prep_run", gc.prepRun},
          {"gc_on", gc.gcOn}};
}

// end_of_run is null when no poll saw the run going, while final is written in either case.
Json GcStatus(const GcStatusSummary& status) {
  return {{"records", status.records},
          {"highest_oven_temperature_c", FloatValue(status.highestOvenTemperature)},
          {"end_of_run", status.endOfRun ? GcReading(*status.endOfRun) : Json(nullptr)},
          {"final", GcReading(status.final)}};
}

Json Device(const DeviceResult& device) {
  Json channels = Json::array();
  for (const RawChannel& channel : device.channels) {
    Json peak = nullptr;
    if (channel.peak.found) {
      peak = {{"time_min", FloatValue(static_cast<float>(channel.peak.time))},
              {"height", FloatValue(static_cast<float>(channel.peak.height))}};
      // For a channel of points the wavelength member is left out, not set to null.
      if (channel.openedBy == "spectral")
        peak["wavelength_nm"] = FloatValue(static_cast<float>(channel.peak.x));
    }
    Json entry = {{"name", SummaryText(channel.name)},
                  {"kind", channel.openedBy == "spectral" ? "spectra" : "points"},
                  {"units", SummaryText(channel.units)},
                  {"channel_number", channel.channelNumber},
                  {"points", channel.points},
                  {"first_time_min", FloatValue(static_cast<float>(channel.firstTime))},
                  {"last_time_min", FloatValue(static_cast<float>(channel.lastTime))},
                  {"largest_peak", peak}};
    channels.push_back(std::move(entry));
  }
  Json entry = {{"key", SummaryText(device.key)},
                {"label", SummaryText(device.label)},
                {"kind", device.kind},
                {"final_state", SummaryText(device.finalState)},
                {"run_time_min", FloatValue(device.runTime)},
                {"method_length_min", FloatValue(device.methodLength)},
                {"error", TextOrNull(device.error)},
                {"warnings", Warnings(device.warnings)},
                {"channels", channels}};
  // Unlike the peak, which is null when there is none, this member is missing for a device without
  // a GC status.
  if (device.gcStatus) entry["gc_status"] = GcStatus(*device.gcStatus);
  return entry;
}

Json Exports(const std::vector<std::string>& files) {
  Json list = Json::array();
  for (const std::string& file : files) list.push_back(SummaryText(file));
  return list;
}

// Raw file and methods are given as the list wrote them, not as resolved paths, which lets an
// entry be matched with its row. "injection" is an object only when injectedAt is set, and null
// otherwise.
Json SampleEntry(const SampleResult& result) {
  const platform::host::InletRunData& data = result.sample.data;
  Json reports = Json::array();
  for (const std::string& report : result.errorReports) reports.push_back(SummaryText(report));
  Json devices = Json::array();
  for (const DeviceResult& device : result.devices) devices.push_back(Device(device));
  return {{"number", result.number},
          {"line", result.sample.line},
          {"raw_file", SummaryText(result.sample.rawText)},
          {"sample_name", SummaryText(data.sampleName)},
          {"vial", SummaryText(data.vial)},
          {"injection_volume", data.injectionVolume},
          {"method", SummaryText(result.sample.methodText)},
          {"hplc_method", SummaryText(result.sample.hplcText)},
          {"status", SampleStatusName(result.status)},
          {"error", TextOrNull(result.error)},
          {"started_at", TextOrNull(result.startedAt)},
          {"injection", result.injectedAt.empty() ? Json(nullptr)
                                                  : Json{{"vial", SummaryText(data.vial)},
                                                         {"volume_ul", data.injectionVolume},
                                                         {"at", result.injectedAt}}},
          {"ended_at", TextOrNull(result.endedAt)},
          {"raw_data", TextOrNull(result.rawFile)},
          {"exports", Exports(result.exports)},
          {"experiment_record", TextOrNull(result.experimentRecord)},
          {"error_reports", reports},
          {"devices", devices}};
}

// A file descriptor closed when it goes.
struct File {
  // Takes ownership of the descriptor; a negative one means none. Copying is barred because two
  // owners would close the same number twice.
  explicit File(int opened) : fd(opened) {}
  ~File() {
    if (fd >= 0) ::close(fd);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // write may take fewer bytes than asked, so the rest is tried again: of 10 bytes with 4 taken,
  // the next call gets 6. EINTR means a signal came before any byte was written, so the same text
  // is sent again.
  bool WriteAll(std::string_view text) const {
    while (!text.empty()) {
      const ssize_t n = ::write(fd, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // fd becomes -1 before the close, so the destructor cannot close the number again when it may
  // already belong to another file. The result matters, as some file systems report a failed write
  // only here.
  bool Close() { return ::close(std::exchange(fd, -1)) == 0; }

  int fd;
};

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal";
  }
}

}  // namespace

// There is no default case, so a compiler can warn when an enumerator is added and not handled.
const char* SampleStatusName(SampleStatus status) {
  switch (status) {
    case SampleStatus::kOk:
      return "ok";
    case SampleStatus::kFailed:
      return "failed";
    case SampleStatus::kInterrupted:
      return "interrupted";
    case SampleStatus::kNotRun:
      break;
  }
  return "not run";
}

// A result holds \x exactly when it was escaped, which is how DecodeSummaryText tells the two
// apart. "C:\data" stays as it is; "C:\x1" becomes "C:\\x1", in which \x still occurs; "a\b"
// followed by a lone byte FF becomes "a\\b\xFF".
std::string SummaryText(const std::string& text) {
  bool plain = text.find("\\x") == std::string::npos;
  for (std::size_t i = 0; plain && i < text.size();) {
    const std::size_t length = platform::Utf8SequenceLength(text, i);
    // A length of 0 means that no valid sequence starts at i. It clears `plain` and so ends the
    // loop, which could not move on by itself.
    plain = length > 0;
    i += length;
  }
  if (plain) return text;
  std::string escaped;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = platform::Utf8SequenceLength(text, i);
    if (length == 0) {
      // The cast keeps a byte above 7F from becoming a negative int, which would print as more
      // than two digits.
      escaped += platform::StrFormat("\\x%02X", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (text[i] == '\\') escaped += '\\';
    escaped.append(text, i, length);
    i += length;
  }
  return escaped;
}

std::string DecodeSummaryText(const std::string& text) {
  if (text.find("\\x") == std::string::npos) return text;
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The doubled backslash must be tested first and both its characters used up: "\\x41" then
    // gives the four characters \x41, not the letter A.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      bytes += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() + 0 && text[i + 1] == 'x' &&
               hex(text[i + 2]) >= 0 && hex(text[i + 3]) >= 0) {
      bytes += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
      i += 3;
    } else {
      // Also takes a backslash that starts neither form, which is copied without an error.
      bytes += text[i];
    }
  }
  return bytes;
}

std::string UtcTimestamp() {
  // Seconds and milliseconds come from one reading of the clock; two readings could fall on either
  // side of a new second and not belong together.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return platform::StrFormat("%s.%03dZ", text, static_cast<int>(ms.count()));
}

// With 2 of 3 samples good, a signal and one sample's raw data lost, the line reads "2 of 3
// samples ran without error; the run was interrupted; not written: the raw data of 1 sample; see "
// and the path.
std::string ClosingLine(const RunSummary& summary, const std::string& summaryPath) {
  int ok = 0;
  for (const SampleResult& result : summary.samples) ok += result.status == SampleStatus::kOk;
  std::string text =
      platform::StrFormat("%d of %zu samples ran without error", ok, summary.samples.size());
  if (summary.signal != 0) text += "; the run was interrupted";
  const UnwrittenOutputs& lost = summary.unwritten;
  if (lost.Any()) {
    std::vector<std::string> parts;
    const auto samples = [](int n) {
      return platform::StrFormat("%d sample%s", n, n == 1 ? "" : "s");
    };
    // A lost summary is named among the losses, and the pointer to it at the end is then left out.
    if (lost.summary) parts.push_back(summaryPath);
    if (lost.records > 0)
      parts.push_back(platform::StrFormat("%d experiment record%s", lost.records,
                                          lost.records == 1 ? "" : "s"));
    if (lost.rawData > 0) parts.push_back("the raw data of " + samples(lost.rawData));
    if (lost.exports > 0) parts.push_back("the exports of " + samples(lost.exports));
    if (lost.eventLogEntries > 0)
      parts.push_back(platform::StrFormat("%llu event-log entr%s",
                                          static_cast<unsigned long long>(lost.eventLogEntries),
                                          lost.eventLogEntries == 1 ? "y" : "ies"));
    text += "; not written: ";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
  }
  if (!lost.summary) text += "; see " + summaryPath;
  return text;
}

bool WriteSummaryText(const RunSummary& summary,
                      const std::function<bool(std::string_view)>& write) {
  Json skipped = Json::array();
  for (const SkippedInstrument& s : summary.skipped)
    skipped.push_back(
        {{"key", SummaryText(s.key)}, {"kind", s.kind}, {"reason", SummaryText(s.reason)}});
  // Written in this order. The loss of the summary itself is not part of not_written; ClosingLine
  // tells of it.
  const std::pair<const char*, Json> fields[] = {
      {"schema_version", kSummarySchemaVersion},
      {"inlet_version", platform::InletVersion()},
      {"workstation", SummaryText(summary.workstation)},
      {"sample_list", SummaryText(summary.sampleList)},
      {"out_dir", SummaryText(summary.outDir)},
      {"speed", summary.speed},
      {"started_at", TextOrNull(summary.startedAt)},
      {"ended_at", TextOrNull(summary.endedAt)},
      {"ok", summary.firstError.empty() && summary.signal == 0},
      {"interrupted_by", summary.signal == 0 ? Json(nullptr) : Json(SignalName(summary.signal))},
      {"first_error", TextOrNull(summary.firstError)},
      {"not_written",
       {{"experiment_records", summary.unwritten.records},
        {"raw_data", summary.unwritten.rawData},
        {"exports", summary.unwritten.exports},
        {"event_log_entries", summary.unwritten.eventLogEntries}}},
      {"skipped_instruments", skipped}};
  // The layout of the whole document dumped with an indent of 2, written one sample at a time.
  std::string head = "{\n";
  for (const auto& [name, value] : fields)
    head += "  " + Json(name).dump() + ": " + Nested(value, 1) + ",\n";
  head += "  \"samples\": ";
  if (summary.samples.empty()) return write(head) && write("[]\n}\n");
  if (!write(head + "[\n")) return false;
  for (std::size_t i = 0; i < summary.samples.size(); ++i) {
    // JSON allows no comma after the last entry. The entry's first line gets its 4 blanks in the
    // text below, because Nested indents only the lines after it.
    const bool last = i + 1 == summary.samples.size();
    if (!write("    " + Nested(SampleEntry(summary.samples[i]), 2) + (last ? "\n" : ",\n")))
      return false;
  }
  return write("  ]\n}\n");
}

std::string FormatSummary(const RunSummary& summary) {
  std::string text;
  (void)WriteSummaryText(summary, [&](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

bool WriteSummaryFile(const std::string& path, const RunSummary& summary, std::string* error) {
  // Beside the target, since rename replaces a file in one step only within one file system. The
  // process id keeps two processes from writing the same temporary file.
  const std::string tmp = path + ".tmp." + std::to_string(::getpid());
  File file(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.fd < 0) {
    *error = "cannot create " + tmp + ": " + std::strerror(errno);
    return false;
  }
  // Pieces are gathered into blocks of about 64 KiB: a write per sample would be many calls.
  constexpr std::size_t kBlock = 64 * 1024;
  std::string block;
  const auto flush = [&] {
    const bool ok = file.WriteAll(block);
    block.clear();
    return ok;
  };
  const bool written = WriteSummaryText(summary, [&](std::string_view piece) {
    block += piece;
    // Below the limit the piece just waits in the block; the piece that reaches it sends
    // everything gathered, so a block can exceed 64 KiB by part of a piece.
    return block.size() < kBlock || flush();
  });
  // Flushed before the rename, so a crash leaves the old file or the whole new one.
  std::string failed;
  // Each step runs only if the one before went through. The rest of the block goes out first,
  // fsync then waits for the disk, and Close comes before the rename because it can still report
  // an error.
  if (!written || !flush() || ::fsync(file.fd) != 0 || !file.Close())
    failed = "cannot write " + tmp;
  else if (::rename(tmp.c_str(), path.c_str()) != 0)
    failed = "cannot replace " + path;
  // Past this point the temporary file is removed; the destructor closes the descriptor if Close
  // was not reached.
  if (failed.empty()) return true;
  *error = failed + ": " + std::strerror(errno);
  ::unlink(tmp.c_str());
  return false;
}

}  // namespace inlet_run
