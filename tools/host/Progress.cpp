#include "tools/host/Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <mutex>

#include "platform/text/Text.h"

namespace inlet_run {
namespace {

// Line breaks of error texts would break the one-line layout.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The first `columns` characters of UTF-8 text (roughly: one column per code point).
std::string FitWidth(const std::string& text, std::size_t columns) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == columns) return text.substr(0, i);
  }
  return text;
}

std::size_t TerminalColumns(std::FILE* out) {
  winsize size{};
  if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
  return 79;
}

}  // namespace

std::string FormatProgressLine(int number, int total, const ProgressLine& line) {
  const DeviceReading& r = line.reading;
  std::string state = r.error ? "Error: " + OneLine(r.errorText) : OneLine(r.state);
  if (state.empty()) state = "-";
  if (!line.polled)
    return platform::StrFormat("sample %d/%d  %s: %s", number, total, line.device.c_str(),
                               state.c_str());
  return platform::StrFormat(
      "sample %d/%d  %s: %s  run %.2f/%.2f min  flow %.3f mL/min  %%B %.1f  pressure %.1f", number,
      total, line.device.c_str(), state.c_str(), r.runTime, line.methodLength, r.flow, r.percentB,
      r.pressure);
}

struct Progress::Impl {
  std::FILE* out;
  bool live;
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
    if (drawn.empty()) return;
    std::fprintf(out, "\x1b[%zuF\x1b[J", drawn.size());
    drawn.clear();
  }

  void Draw(const std::vector<std::string>& texts) {
    Erase();
    const std::size_t columns = TerminalColumns(out);
    for (const std::string& text : texts)
      std::fprintf(out, "%s\n", FitWidth(text, columns).c_str());
    drawn = texts;
  }

  void Show(const std::vector<ProgressLine>& lines, bool final) {
    std::vector<std::string> texts;
    for (const ProgressLine& line : lines) texts.push_back(FormatProgressLine(number, total, line));
    if (live) {
      Draw(texts);
      if (final) drawn.clear();  // they stay on the screen
    } else {
      printed.resize(lines.size());
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const DeviceReading& r = lines[i].reading;
        const std::string state = r.error ? "Error" : r.state;
        const long minute = static_cast<long>(std::floor(r.runTime));
        Printed& last = printed[i];
        const bool changed = state != last.state || (r.running && minute != last.minute);
        if ((changed || final) && texts[i] != last.text) {
          std::fprintf(out, "%s\n", texts[i].c_str());
          last = {state, minute, texts[i]};
        }
      }
    }
    std::fflush(out);
  }
};

Progress::Progress(std::FILE* out, bool live) : impl_(std::make_unique<Impl>()) {
  impl_->out = out;
  impl_->live = live;
}

Progress::~Progress() = default;

bool Progress::IsTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) != 0;
}

void Progress::BeginSample(int number, int total, const Sample& sample) {
  std::lock_guard lock(impl_->mutex);
  impl_->Erase();
  impl_->number = number;
  impl_->total = total;
  impl_->printed.clear();
  std::string text = platform::StrFormat(
      "Sample %d/%d: %s  vial %s  %.3g uL  method %s", number, total, sample.data.rawFile.c_str(),
      sample.data.vial.c_str(), sample.data.injectionVolume, sample.methodText.c_str());
  if (!sample.hplcText.empty()) text += "  HPLC " + sample.hplcText;
  std::fprintf(impl_->out, "%s\n", text.c_str());
  std::fflush(impl_->out);
}

void Progress::Update(const std::vector<ProgressLine>& lines) {
  std::lock_guard lock(impl_->mutex);
  impl_->Show(lines, false);
}

void Progress::EndSample(const std::vector<ProgressLine>& lines) {
  std::lock_guard lock(impl_->mutex);
  impl_->Show(lines, true);
}

void Progress::Note(std::FILE* stream, const std::string& text) {
  std::lock_guard lock(impl_->mutex);
  const std::vector<std::string> redraw = impl_->drawn;
  impl_->Erase();
  std::fflush(impl_->out);
  std::fprintf(stream, "%s\n", text.c_str());
  std::fflush(stream);
  if (!redraw.empty()) impl_->Draw(redraw);
  std::fflush(impl_->out);
}

}  // namespace inlet_run
