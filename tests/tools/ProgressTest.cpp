#include "tools/host/Progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace inlet_run {
namespace {

// Captures what a Progress writes.
class CapturedStream {
 public:
  CapturedStream() : file_(open_memstream(&buffer_, &size_)) {}
  ~CapturedStream() {
    std::fclose(file_);
    std::free(buffer_);
  }
  std::FILE* file() { return file_; }
  std::string Text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

ProgressLine Line(const char* state, bool running, float runTime) {
  ProgressLine line;
  line.device = "LCPump";
  line.reading.state = state;
  line.reading.running = running;
  line.reading.runTime = runTime;
  line.reading.flow = 0.4f;
  line.reading.percentB = 5;
  line.reading.pressure = 120;
  line.methodLength = 5;
  return line;
}

TEST(ProgressLine, ShowsTheReadingsOnOneLine) {
  ProgressLine line = Line("Running", true, 1.5f);
  EXPECT_EQ(FormatProgressLine(2, 3, line),
            "sample 2/3  LCPump: Running  run 1.50/5.00 min  flow 0.400 mL/min  %B 5.0  "
            "pressure 120.0");
  line.reading.error = true;
  line.reading.errorText = "LCPump Error :-\nInstrument Not Found\n";
  const std::string text = FormatProgressLine(2, 3, line);
  EXPECT_TRUE(
      text.starts_with("sample 2/3  LCPump: Error: LCPump Error :- Instrument Not Found  run"))
      << text;
}

TEST(Progress, PlainOutputPrintsStateChangesAndEachMinute) {
  CapturedStream out;
  {
    Progress progress(out.file(), false);
    Sample sample;
    sample.data.rawFile = "Run001";
    progress.BeginSample(1, 1, sample);
    progress.Update({Line("LCPump pump - Ready to Trigger", false, 0)});
    progress.Update({Line("LCPump pump - Ready to Trigger", false, 0)});
    progress.Update({Line("Running", true, 0.0f)});
    progress.Update({Line("Running", true, 0.5f)});
    progress.Update({Line("Running", true, 1.0f)});
    progress.Update({Line("Running", true, 1.5f)});
    progress.EndSample({Line("LCPump pump -  Idle", false, 2.0f)});
  }
  const std::string text = out.Text();
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("\n"), 5u) << text;  // header, ready, running at 0 and 1 min, idle
  EXPECT_EQ(count("Ready to Trigger"), 1u) << text;
  EXPECT_EQ(count("run 0.00/"), 2u) << text;
  EXPECT_EQ(count("run 1.00/"), 1u) << text;
  EXPECT_EQ(count("Idle"), 1u) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no terminal control in plain output";
}

TEST(Progress, LiveOutputRedrawsTheDeviceLines) {
  CapturedStream out;
  {
    Progress progress(out.file(), true);
    progress.Update({Line("Running", true, 0.5f), Line("Running", true, 0.5f)});
    progress.Update({Line("Running", true, 1.0f), Line("Running", true, 1.0f)});
    progress.Note(out.file(), "a note");
    progress.EndSample({Line("Idle", false, 2.0f), Line("Idle", false, 2.0f)});
    progress.Update({Line("Busy", false, 0.0f)});  // the next sample's lines start below
  }
  const std::string text = out.Text();
  const auto up2 = std::string("\x1b[2F\x1b[J");
  std::size_t ups = 0;
  for (std::size_t at = text.find(up2); at != std::string::npos; at = text.find(up2, at + 1)) ++ups;
  EXPECT_EQ(ups, 3u) << "second update, note, end";
  EXPECT_EQ(text.find("\x1b[1F"), std::string::npos) << "ended lines are never redrawn";
  EXPECT_NE(text.find("a note\n"), std::string::npos);
}

}  // namespace
}  // namespace inlet_run
