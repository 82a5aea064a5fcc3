/*
 * Turns device readings and sample timings into text lines and writes them to a stream, either
 * redrawn in place with terminal escape codes or appended as a plain log. ListTracker is given the
 * expected lengths, then the begin and end of the samples, and its Status yields the ListStatus
 * that FormatListLine puts into words. Progress takes that and the device lines under one mutex
 * and hands them to Impl::Show, which formats and prints them. In live mode Impl remembers the
 * lines on the screen, so text printed in between has to go through Line, which takes them off and
 * puts them back.
 */
#include "tools/host/Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <mutex>

#include "platform/text/Text.h"

namespace inlet_run {
namespace {

// Line breaks of error texts would break the one-line layout.
std::string OneLine(std::string text) {
  // Breaks and tabs become spaces first, so the pass below squeezes them like any other gap:
  // "a\r\n b" gives "a b". A space is kept only after a non-space, which also drops leading ones.
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  std::string squeezed;
  for (char c : text)
    if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += c;
  while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
  return squeezed;
}

// Columns of UTF-8 text (roughly: one per code point).
std::size_t Columns(const std::string& text) {
  std::size_t count = 0;
  // Continuation bytes have the form 10xxxxxx and are not counted, so a two-byte character adds 1.
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// The longest start of `text` that ends at a word and, with "...", fits in `columns`.
std::string ShortenAtWord(const std::string& text, std::size_t columns) {
  if (Columns(text) <= columns) return text;
  // No room for text beside the dots: a width of 2 gives "..". It also keeps the columns - 3 below
  // from wrapping around.
  if (columns <= 3) return std::string(columns, '.');
  std::string kept;
  std::size_t used = 0;
  std::size_t lastBreak = std::string::npos;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    // Stops before the character that would take the room of the dots. "pump not ready" in 10
    // columns keeps 7 characters, "pump no", then falls back to the last space and gives
    // "pump...".
    if (starts && used++ == columns - 3) break;
    if (text[i] == ' ') lastBreak = kept.size();
    kept += text[i];
  }
  // Without a space to fall back to, the cut stays inside the word; otherwise only the dots would
  // be left.
  if (lastBreak != std::string::npos && lastBreak > 0) kept.resize(lastBreak);
  // Never end between the bytes of one character.
  while (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0xC0) == 0x80) kept.pop_back();
  if (!kept.empty() && (static_cast<unsigned char>(kept.back()) & 0x80) != 0) kept.pop_back();
  return kept + "...";
}

std::size_t TerminalColumns(std::FILE* out) {
  winsize size{};
  // One column stays free so that a full line does not wrap: Erase counts one row per line. Widths
  // of 0 and 1 take the fallback too, since a result of 0 would mean "no limit" to
  // FormatProgressLine.
  if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
  return 79;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "  ") + part;
  return text;
}

std::string Duration(double seconds) {
  // Rounded before the unit is chosen, so 59.6 gives "1 min 0 s" and not "60 s". Negative times
  // count as 0.
  const long total = std::lround(std::max(0.0, seconds));
  if (total < 60) return std::to_string(total) + " s";
  if (total < 3600) return platform::StrFormat("%ld min %ld s", total / 60, total % 60);
  return platform::StrFormat("%ld h %ld min", total / 3600, (total % 3600) / 60);
}

}  // namespace

std::string FormatProgressLine(int number, int total, const ProgressLine& line,
                               std::size_t columns) {
  const DeviceReading& r = line.reading;
  std::string state = r.error ? "Error: " + OneLine(r.errorText) : OneLine(r.state);
  if (state.empty()) state = "-";
  const std::string head = platform::StrFormat("sample %d/%d", number, total);
  const std::string device = line.device + ": ";
  // The order matters: fitting drops parts from the end, so the device's fields go first, then the
  // run time, and the warning last.
  std::vector<std::string> optional;
  if (!line.warning.empty()) optional.push_back("warning: " + OneLine(line.warning));
  if (line.polled) {
    optional.push_back(platform::StrFormat("run %.2f/%.2f min", r.runTime, line.methodLength));
    for (const ReadingField& field : r.fields) optional.push_back(field.name + " " + field.value);
  }
  std::vector<std::string> parts = {head, device + state};
  parts.insert(parts.end(), optional.begin(), optional.end());
  if (columns == 0) return Join(parts);
  while (parts.size() > 2 && Columns(Join(parts)) > columns) parts.pop_back();
  if (Columns(Join(parts)) <= columns) return Join(parts);
  // What stays whole when the state is shortened, with the 2 for the gap Join would put in.
  // "sample 1/3" and "Pump: " take 10 + 2 + 6 = 18, so 40 columns leave 22 for the state.
  const std::size_t fixed = Columns(head) + 2 + Columns(device);
  // Not one column is left for the state, so the line is cut as a whole, if need be within the
  // device's label.
  if (fixed >= columns) return ShortenAtWord(Join(parts), columns);
  return head + "  " + device + ShortenAtWord(state, columns - fixed);
}

std::string FormatListLine(const ListStatus& status, std::chrono::system_clock::time_point now) {
  std::string text = platform::StrFormat("list %d/%d done", status.done, status.total);
  if (status.failed > 0) text += platform::StrFormat(", %d failed", status.failed);
  // Returns ahead of the finish part, so a stopped list shows no finish even if the status carries
  // one.
  if (status.interrupted) return text + ", interrupted";
  if (status.finish && status.done < status.total) {
    const std::time_t at = std::chrono::system_clock::to_time_t(*status.finish);
    std::tm local{};
    localtime_r(&at, &local);
    char clock[16] = {};
    std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
    // Negative once the estimate has passed; Duration then shows "0 s".
    const double left = std::chrono::duration<double>(*status.finish - now).count();
    text += platform::StrFormat(", finish about %s (in %s)", clock, Duration(left).c_str());
  }
  return text;
}

ListTracker::ListTracker(int total) : total_(total) {}

void ListTracker::SetExpected(const std::vector<double>& seconds) {
  afterwards_.assign(seconds.size() + 1, 0.0);
  // Summed from the back: lengths 60, 120, 30 give 210, 150, 30, 0. Status then reads the rest of
  // the list with one lookup, and two neighbours differ by one sample's length.
  for (std::size_t i = seconds.size(); i-- > 0;) afterwards_[i] = afterwards_[i + 1] + seconds[i];
}

void ListTracker::BeginSample(Steady at) {
  running_ = true;
  started_ = at;
  // Counts from 1, so the running sample has index begun_ - 1 in afterwards_.
  ++begun_;
}

void ListTracker::EndSample(bool ok, Steady at) {
  EndSample(ok ? SampleEnd::kOk : SampleEnd::kFailed, at);
}

void ListTracker::EndSample(SampleEnd end, Steady at) {
  // An end without a begin, or a second end, changes nothing, so a sample is not counted twice.
  if (!running_) return;
  if (end == SampleEnd::kInterrupted) {
    running_ = false;
    interrupted_ = true;
    return;
  }
  const bool ok = end == SampleEnd::kOk;
  running_ = false;
  ++done_;
  failed_ += !ok;
  // The overhead is the time taken minus the method length: a sample of 60 s that took 75 s adds
  // 15. Nothing is added when no length is known for the sample.
  const auto index = static_cast<std::size_t>(begun_ - 1);
  if (index + 1 < afterwards_.size())
    overheadSeconds_ += std::chrono::duration<double>(at - started_).count() -
                        (afterwards_[index] - afterwards_[index + 1]);
}

ListStatus ListTracker::Status(Steady now, std::chrono::system_clock::time_point wallNow) const {
  ListStatus status;
  status.total = total_;
  status.done = done_;
  status.failed = failed_;
  status.interrupted = interrupted_;
  // The size check also keeps the lookups below in range, as next is at most total_.
  if (interrupted_ || afterwards_.size() != static_cast<std::size_t>(total_) + 1) return status;
  // Samples that ended early on average do not pull the estimate below the method lengths.
  const double overhead = done_ > 0 ? std::max(0.0, overheadSeconds_ / done_) : 0.0;
  const auto next = static_cast<std::size_t>(std::min(begun_, total_));
  // With lengths 60, 120, 30, a first sample that took 75 s and the second running for 50 s, next
  // is 2 and overhead 15. The third sample needs 30 + 15 = 45, the second still 120 + 15 - 50 =
  // 85, so the list ends in 130 s.
  double left = afterwards_[next] + overhead * static_cast<double>(total_ - static_cast<int>(next));
  if (running_ && next > 0) {
    const double current = afterwards_[next - 1] - afterwards_[next] + overhead;
    // An overdue sample counts as 0 rather than shortening the samples after it.
    left += std::max(0.0, current - std::chrono::duration<double>(now - started_).count());
  }
  // Elapsed time comes from the steady clock, so setting the system clock during a sample does not
  // distort it; only the result is placed on the wall clock.
  status.finish = wallNow + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                std::chrono::duration<double>(left));
  return status;
}

// The methods here do not lock: Progress takes the mutex before it calls them, and they must not
// call back into Progress, as the mutex is not recursive.
struct Progress::Impl {
  std::FILE* out;
  bool live;
  Verbosity verbosity;
  std::mutex mutex;
  // Guarded by mutex:
  int number = 0;
  int total = 0;
  std::vector<std::string> drawn;  // live: the lines on the screen that are redrawn
  struct Printed {
    std::string state;
    long minute = -1;
    std::string text;
  };
  std::vector<Printed> printed;  // plain: what each device's last line showed

  void Erase() {
    // Terminals read a count of 0 as 1, so without this return a line that is not ours would be
    // erased.
    if (drawn.empty()) return;
    // Moves up to the start of the first drawn line and clears from there to the end of the
    // screen. This fits only while nothing else was printed below those lines.
    std::fprintf(out, "\x1b[%zuF\x1b[J", drawn.size());
    drawn.clear();
  }

  void Draw(const std::vector<std::string>& texts) {
    Erase();
    for (const std::string& text : texts) std::fprintf(out, "%s\n", text.c_str());
    drawn = texts;
  }

  void Show(const std::vector<ProgressLine>& lines, const ListStatus& list, bool final) {
    if (verbosity == Verbosity::kQuiet) return;
    if (live) {
      const std::size_t columns = TerminalColumns(out);
      std::vector<std::string> texts;
      for (const ProgressLine& line : lines)
        texts.push_back(FormatProgressLine(number, total, line, columns));
      if (final) {
        Draw(texts);
        drawn.clear();  // they stay on the screen
        std::fprintf(
            out, "%s\n",
            ShortenAtWord(FormatListLine(list, std::chrono::system_clock::now()), columns).c_str());
      } else {
        texts.push_back(
            ShortenAtWord(FormatListLine(list, std::chrono::system_clock::now()), columns));
        Draw(texts);
      }
    } else {
      // Devices are matched by position, so the lines must keep their order within a sample.
      printed.resize(lines.size());
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const DeviceReading& r = lines[i].reading;
        const std::string text = FormatProgressLine(number, total, lines[i]);
        // The text of an error is left out, so an error whose wording varies does not print at
        // every poll. The key holds at least the line break, so it differs from a fresh Printed
        // and the first reading is shown.
        const std::string state = (r.error ? "Error" : r.state) + "\n" + lines[i].warning;
        const long minute = static_cast<long>(std::floor(r.runTime));
        Printed& last = printed[i];
        const bool changed = state != last.state || (r.running && minute != last.minute);
        // The last poll and verbose mode also print mere value changes, but a line equal to the
        // device's last one is not repeated.
        if ((changed || final || verbosity == Verbosity::kVerbose) && text != last.text) {
          std::fprintf(out, "%s\n", text.c_str());
          last = {state, minute, text};
        }
      }
      if (final)
        std::fprintf(out, "%s\n", FormatListLine(list, std::chrono::system_clock::now()).c_str());
    }
    std::fflush(out);
  }

  void Line(std::FILE* stream, const std::string& text) {
    // A copy, because Erase empties drawn.
    const std::vector<std::string> redraw = drawn;
    Erase();
    // `stream` may be another stream on the same terminal. Without a flush on each side, the
    // erasing, the text and the redrawn lines could arrive out of order.
    std::fflush(out);
    std::fprintf(stream, "%s\n", text.c_str());
    std::fflush(stream);
    if (!redraw.empty()) Draw(redraw);
    std::fflush(out);
  }
};

Progress::Progress(std::FILE* out, bool live, Verbosity verbosity)
    : impl_(std::make_unique<Impl>()) {
  impl_->out = out;
  impl_->live = live;
  impl_->verbosity = verbosity;
}

Progress::~Progress() = default;

bool Progress::IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

void Progress::BeginSample(int number, int total, const Sample& sample) {
  if (!impl_->out) return;
  std::lock_guard lock(impl_->mutex);
  impl_->Erase();
  impl_->number = number;
  impl_->total = total;
  // Makes each device print its first line of the new sample even if its state is the same as
  // before.
  impl_->printed.clear();
  if (impl_->verbosity == Verbosity::kQuiet) return;
  std::string text = platform::StrFormat("Sample %d/%d: %s  vial %s  %.3g uL  method %s", number,
                                         total, sample.rawText.c_str(), sample.data.vial.c_str(),
                                         sample.data.injectionVolume, sample.methodText.c_str());
  if (!sample.hplcText.empty()) text += "  HPLC " + sample.hplcText;
  std::fprintf(impl_->out, "%s\n", text.c_str());
  std::fflush(impl_->out);
}

void Progress::Update(const std::vector<ProgressLine>& lines, const ListStatus& list) {
  if (!impl_->out) return;
  std::lock_guard lock(impl_->mutex);
  impl_->Show(lines, list, false);
}

void Progress::EndSample(const std::vector<ProgressLine>& lines, const ListStatus& list) {
  if (!impl_->out) return;
  std::lock_guard lock(impl_->mutex);
  impl_->Show(lines, list, true);
}

void Progress::Note(std::FILE* stream, const std::string& text) {
  if (!impl_->out) return;
  std::lock_guard lock(impl_->mutex);
  impl_->Line(stream, text);
}

void Progress::Info(const std::string& text) {
  if (!impl_->out) return;
  std::lock_guard lock(impl_->mutex);
  if (impl_->verbosity != Verbosity::kQuiet) impl_->Line(impl_->out, text);
}

void Progress::Detail(const std::string& text) {
  if (!impl_->out) return;
  std::lock_guard lock(impl_->mutex);
  if (impl_->verbosity == Verbosity::kVerbose) impl_->Line(impl_->out, text);
}

}  // namespace inlet_run
