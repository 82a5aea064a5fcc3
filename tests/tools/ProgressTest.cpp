/*
 * Checks the progress display from its pure parts up to the bytes written to a stream.
 * FormatProgressLine and FormatListLine turn readings and counts into text, ListTracker derives
 * those counts and the finish estimate from sample begin and end times, and Progress decides what
 * to print and when. Times are passed in as arguments, so no test waits. The Progress tests write
 * to a memory stream and read it back after the Progress has been destroyed.
 */
#include "tools/host/Progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace inlet_run {
namespace {

// Captures what a Progress writes.
class CapturedStream {
 public:
  // buffer_ and size_ must stay declared before file_. Members are initialized in that order, and
  // initializers running after open_memstream could overwrite what it stored through the two
  // pointers.
  CapturedStream() : file_(open_memstream(&buffer_, &size_)) {}
  // The stream must be closed before the buffer is freed, since closing still writes to it;
  // open_memstream leaves the freeing to the caller.
  ~CapturedStream() {
    std::fclose(file_);
    std::free(buffer_);
  }
  std::FILE* file() { return file_; }
  // The buffer pointer and size are current only after a flush or close, and later writes may move
  // the buffer, so the text is returned as a copy.
  std::string Text() {
    std::fflush(file_);
    return std::string(buffer_, size_);
  }

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

const ListStatus kList{0, 0, 1, std::nullopt};

// Varies just what Progress reacts to in these tests: state, running flag and run time. Device,
// fields and the method length of 5 min stay fixed, which is where "/5.00" comes from in the
// expected lines.
ProgressLine Line(const char* state, bool running, float runTime) {
  ProgressLine line;
  line.device = "LCPump";
  line.reading.state = state;
  line.reading.running = running;
  line.reading.runTime = runTime;
  line.reading.fields = {{"flow", "0.400 mL/min"}, {"%B", "5.0 %"}, {"pressure", "120.0 bar"}};
  line.methodLength = 5;
  return line;
}

TEST(ProgressLine, ShowsTheReadingsOnOneLine) {
  ProgressLine line = Line("Running", true, 1.5f);
  EXPECT_EQ(FormatProgressLine(2, 3, line),
            "sample 2/3  LCPump: Running  run 1.50/5.00 min  flow 0.400 mL/min  %B 5.0 %  "
            "pressure 120.0 bar");
  line.warning = "Seal wash low";
  EXPECT_EQ(FormatProgressLine(2, 3, line),
            "sample 2/3  LCPump: Running  warning: Seal wash low  run 1.50/5.00 min  flow 0.400 "
            "mL/min  %B 5.0 %  pressure 120.0 bar");
  // The error takes the place of the state, while the warning set above still follows it. Line
  // breaks inside the error text become spaces and the one at its end is dropped, because a device
  // must stay on a single line.
  line.reading.error = true;
  line.reading.errorText = "LCPump Error :-\nInstrument Not Found\n";
  const std::string text = FormatProgressLine(2, 3, line);
  EXPECT_TRUE(
      text.starts_with("sample 2/3  LCPump: Error: LCPump Error :- Instrument Not Found  warning"))
      << text;
}

struct FitCase {
  const char* name;
  std::size_t columns;
  std::string state;
  std::string expected;

  friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }
};

class ProgressLineFit : public ::testing::TestWithParam<FitCase> {};

// A narrow terminal loses whole values from the end, never a word or a number cut in two.
TEST_P(ProgressLineFit, DropsWholeValues) {
  const FitCase& c = GetParam();
  const std::string text = FormatProgressLine(1, 3, Line(c.state.c_str(), true, 2.0f), c.columns);
  EXPECT_EQ(text, c.expected);
  EXPECT_LE(text.size(), c.columns);
}

// The line is 27 characters up to the state, 46 with the run time, 65 with the flow, 75 with %B
// and 95 with the pressure. So 79 columns lose just the pressure, and 40 lose everything after the
// state. A state that is itself too long is cut at a word and marked: "LCPump pump -..." makes 36
// characters, and adding " Waiting" would make 44.
INSTANTIATE_TEST_SUITE_P(
    Widths, ProgressLineFit,
    ::testing::Values(
        FitCase{"Wide", 200, "Running",
                "sample 1/3  LCPump: Running  run 2.00/5.00 min  flow 0.400 mL/min  %B 5.0 %  "
                "pressure 120.0 bar"},
        FitCase{"EightyColumns", 79, "Running",
                "sample 1/3  LCPump: Running  run 2.00/5.00 min  flow 0.400 mL/min  %B 5.0 %"},
        FitCase{"Narrow", 40, "Running", "sample 1/3  LCPump: Running"},
        FitCase{"LongState", 40, "LCPump pump - Waiting for the column oven to settle",
                "sample 1/3  LCPump: LCPump pump -..."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListLine, CountsAndEstimatedFinish) {
  const auto now = std::chrono::system_clock::now();
  ListStatus status;
  status.total = 3;
  EXPECT_EQ(FormatListLine(status, now), "list 0/3 done");
  status.done = 1;
  status.failed = 1;
  status.finish = now + std::chrono::seconds(130);
  // The clock time in the middle is left unchecked because it depends on when the test runs. 130 s
  // must read as 2 min 10 s.
  const std::string text = FormatListLine(status, now);
  EXPECT_TRUE(text.starts_with("list 1/3 done, 1 failed, finish about ")) << text;
  EXPECT_TRUE(text.ends_with("(in 2 min 10 s)")) << text;
  // finish is still set here, yet a complete list must not show it. The failed sample is part of
  // the 3 done, not an addition to them.
  status.done = 3;
  EXPECT_EQ(FormatListLine(status, now), "list 3/3 done, 1 failed");
}

// The estimate from samples of 60, 60 and 120 s: the time each one took beyond its length is
// spread over the samples still to run. Steps happen at seconds after the start.
TEST(ListTracker, CountsAndEstimatesAsSamplesBeginAndEnd) {
  using std::chrono::seconds;
  const std::chrono::steady_clock::time_point start{};
  const auto wall = std::chrono::system_clock::now();
  struct Step {
    const char* what;
    int at;
    int done, failed;
    double left;  // seconds to the estimated finish
  };
  ListTracker list(3);
  list.SetExpected({60, 60, 120});
  // Status gets the steady time for measuring and the wall time for the finish, and subtracting
  // the same wall time leaves the seconds still to go. SCOPED_TRACE names the step, as all
  // failures report the same lines.
  const auto check = [&](const Step& step) {
    SCOPED_TRACE(step.what);
    const ListStatus status = list.Status(start + seconds(step.at), wall);
    EXPECT_EQ(status.total, 3);
    EXPECT_EQ(status.done, step.done);
    EXPECT_EQ(status.failed, step.failed);
    ASSERT_TRUE(status.finish.has_value());
    EXPECT_NEAR(std::chrono::duration<double>(*status.finish - wall).count(), step.left, 1e-6);
  };
  // Worked through: at 10 s, 50 + 60 + 120 = 230. At 75 s the first has nothing left, not -15, so
  // 60 + 120 = 180. Ending at 70 s makes it 10 s over, so 70 + 130 = 200, and 20 s into the second
  // leaves 50 + 130 = 180. The second then takes 50 s, the average excess becomes (10 - 10) / 2 =
  // 0, and 120 remain.
  check({"nothing begun: every length", 0, 0, 0, 240});
  list.BeginSample(start);
  check({"10 s into the first", 10, 0, 0, 230});
  check({"the first overruns: never below nothing", 75, 0, 0, 180});
  list.EndSample(true, start + seconds(70));  // 10 s beyond its length
  check({"each one left takes 10 s more", 70, 1, 0, 200});
  list.BeginSample(start + seconds(70));
  check({"20 s into the second", 90, 1, 0, 180});
  list.EndSample(false, start + seconds(120));  // 10 s short: 0 s beyond on average
  check({"a failed sample counts as done", 120, 2, 1, 120});
  list.BeginSample(start + seconds(120));
  list.EndSample(true, start + seconds(240));
  check({"all done", 240, 3, 1, 0});
}

// SetExpected is not called here: counting must work without the lengths, and a measured sample
// must not be enough to produce an estimate.
TEST(ListTracker, NoFinishUntilTheLengthsAreKnown) {
  ListTracker list(2);
  const std::chrono::steady_clock::time_point start{};
  list.BeginSample(start);
  list.EndSample(false, start + std::chrono::seconds(5));
  const ListStatus status = list.Status(start, std::chrono::system_clock::now());
  EXPECT_EQ(status.done, 1);
  EXPECT_EQ(status.failed, 1);
  EXPECT_FALSE(status.finish.has_value());
}

TEST(Progress, PlainOutputPrintsStateChangesAndEachMinute) {
  CapturedStream out;
  {
    Progress progress(out.file(), false);
    Sample sample;
    sample.data.rawFile = "Run001";
    progress.BeginSample(1, 1, sample);
    progress.Update({Line("LCPump pump - Ready to Trigger", false, 0)}, kList);
    progress.Update({Line("LCPump pump - Ready to Trigger", false, 0)}, kList);
    progress.Update({Line("Running", true, 0.0f)}, kList);
    progress.Update({Line("Running", true, 0.5f)}, kList);
    progress.Update({Line("Running", true, 1.0f)}, kList);
    progress.Update({Line("Running", true, 1.5f)}, kList);
    progress.EndSample({Line("LCPump pump -  Idle", false, 2.0f)}, kList);
  }
  const std::string text = out.Text();
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("\n"), 6u) << text;  // header, ready, running at 0 and 1 min, idle, the list
  EXPECT_EQ(count("Ready to Trigger"), 1u) << text;
  // Once for the ready state and once for running at 0 min: the change of state alone is enough to
  // print.
  EXPECT_EQ(count("run 0.00/"), 2u) << text;
  EXPECT_EQ(count("run 1.00/"), 1u) << text;
  EXPECT_EQ(count("Idle"), 1u) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no terminal control in plain output";
}

// Live output moves the cursor up over the block it drew last, clears to the end of the screen and
// draws again. The number of lines to move up must match what was drawn, or old text is left
// behind or other output erased.
TEST(Progress, LiveOutputRedrawsTheDeviceLines) {
  CapturedStream out;
  {
    Progress progress(out.file(), true);
    progress.Update({Line("Running", true, 0.5f), Line("Running", true, 0.5f)}, kList);
    progress.Update({Line("Running", true, 1.0f), Line("Running", true, 1.0f)}, kList);
    progress.Note(out.file(), "a note");
    progress.EndSample({Line("Idle", false, 2.0f), Line("Idle", false, 2.0f)}, kList);
    progress.Update({Line("Busy", false, 0.0f)}, kList);  // the next sample's lines start below
  }
  const std::string text = out.Text();
  // Two device lines and the list's line.
  const auto up2 = std::string("\x1b[3F\x1b[J");
  // The first update has nothing above it to replace. EndSample still has to move up three lines,
  // so the block must have been drawn again below the note. A last Update that climbed over the
  // ended block would send the sequence a fourth time.
  std::size_t ups = 0;
  for (std::size_t at = text.find(up2); at != std::string::npos; at = text.find(up2, at + 1)) ++ups;
  EXPECT_EQ(ups, 3u) << "second update, note, end";
  EXPECT_EQ(text.find("\x1b[1F"), std::string::npos) << "ended lines are never redrawn";
  EXPECT_NE(text.find("a note\n"), std::string::npos);
}

TEST(Progress, QuietShowsOnlyNotes) {
  CapturedStream out;
  {
    Progress progress(out.file(), false, Verbosity::kQuiet);
    Sample sample;
    progress.BeginSample(1, 1, sample);
    progress.Update({Line("Running", true, 0.5f)}, kList);
    progress.Info("skipping something");
    progress.Detail("LCPump ReadStatus");
    progress.Note(out.file(), "a warning");
    progress.EndSample({Line("Idle", false, 2.0f)}, kList);
  }
  // Comparing the whole text proves that the header, device lines, list line, Info and Detail all
  // added nothing.
  EXPECT_EQ(out.Text(), "a warning\n");
}

}  // namespace
}  // namespace inlet_run
