// The host engine as a library: the events a run tells its observers, in the order RunEvents.h
// promises, from the threads it names, and a stop from another thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/host/Engine.h"
#include "tools/host/RunEvents.h"

namespace inlet_run {
namespace {

namespace fs = std::filesystem;

// Runs the engine inside the test process on the example workstation and compares what an observer
// was told with the expected stages, results and exit status. Recorder stores the callbacks; a
// test attaches it before calling Run and reads its fields only after Run has returned. The
// fixture supplies a folder holding the list, the method copies and the output.
const fs::path kExamples = fs::path(INLET_SOURCE_DIR) / "examples";

// Keeps what it is told; the host thread's calls are checked to come from one thread.
class Recorder final : public RunObserver {
 public:
  // With the default null pointer the recorder only listens; otherwise it requests one stop, at
  // the first running stage.
  explicit Recorder(Engine* stopAtRunning = nullptr) : stopAtRunning_(stopAtRunning) {}

  void OnListStarted(const ListStartedEvent& event) override {
    Host("list started");
    samples = event.samples.size();
    for (const Instrument& instrument : event.instruments) instruments.push_back(instrument.key);
  }
  void OnSample(const SampleEvent& event) override {
    Host("sample");
    stages.emplace_back(event.number, SampleStageName(event.stage));
    if (event.result) results.emplace_back(event.number, event.result->rawFile);
    // Joining inside the callback means Stop must return while the host thread is still held here;
    // a Stop that waited for this callback would deadlock. Host has already released mutex_, so
    // OnData is not blocked meanwhile.
    if (event.stage == SampleStage::kRunning && stopAtRunning_) {
      // Another thread asks, as a user's would.
      std::thread([engine = stopAtRunning_] { engine->Stop(); }).join();
      stopAtRunning_ = nullptr;
    }
  }
  void OnDevice(const DeviceEvent& event) override {
    Host("device");
    polled.insert(event.key);
    EXPECT_GE(event.number, 1);
  }
  // Does not go through Host, because data may arrive on another thread and that is no failure
  // here. Data arriving before the first host event would also count as from another thread, since
  // host_ still names none.
  void OnData(const DataEvent& event) override {
    std::lock_guard lock(mutex_);
    if (std::this_thread::get_id() != host_) dataFromAnotherThread = true;
    // A spectral event is one scan, with a value for each x; otherwise each value has its time and
    // the channel's total grows by the number of values.
    if (event.spectral) {
      EXPECT_EQ(event.x.size(), event.values.size());
      ++scans;
    } else {
      EXPECT_EQ(event.times.size(), event.values.size());
      points[event.channel] += event.values.size();
    }
  }
  void OnMessage(const MessageEvent& event) override {
    Host("message");
    messages.push_back(event.text);
  }
  void OnListEnded(const RunSummary& summary, int exitStatus) override {
    Host("list ended");
    ended = true;
    endedSamples = summary.samples.size();
    status = exitStatus;
  }

  std::size_t samples = 0;
  std::vector<std::string> instruments;
  std::vector<std::pair<int, std::string>> stages;
  std::vector<std::pair<int, std::string>> results;
  std::set<std::string> polled;
  std::vector<std::string> messages;
  bool ended = false;
  std::size_t endedSamples = 0;
  // No test expects -1, so a run that never reports its end cannot pass a status check.
  int status = -1;
  // Guarded by mutex_ while the run goes on:
  bool dataFromAnotherThread = false;
  std::size_t scans = 0;
  std::map<std::string, std::size_t> points;
  bool otherHostThread = false;

 private:
  // The first caller becomes the host thread and later callers are compared with it. A
  // default-constructed id stands for no thread yet.
  void Host(const char* what) {
    std::lock_guard lock(mutex_);
    if (host_ == std::thread::id()) host_ = std::this_thread::get_id();
    if (std::this_thread::get_id() != host_) {
      otherHostThread = true;
      ADD_FAILURE() << what << " from a thread other than the host's";
    }
  }

  Engine* stopAtRunning_;
  std::mutex mutex_;
  std::thread::id host_;
};

class EngineEvents : public ::testing::Test {
 protected:
  // Call it once per test: copying the folders again would throw, since existing files are not
  // overwritten. The copies sit beside list.csv because the list names its methods by relative
  // path.
  Options RunOptions(const std::string& list) {
    Options options;
    options.workstation = (kExamples / "workstation.reg").string();
    options.samples = dir_.Write("list.csv", list);
    options.outDir = (dir_.path() / "out").string();
    for (const char* folder : {"methods", "hplc"})
      fs::copy(kExamples / folder, dir_.path() / folder, fs::copy_options::recursive);
    return options;
  }

  inlet_test::TempDir dir_{"inlet-engine-events"};
};

// The trailing comma of Run002 keeps its fifth field, HplcMethod, present but empty.
const char kTwoSamples[] =
    "RawFile,Vial,InjectionVolume,Method,HplcMethod\n"
    "Run001,2,10,methods/Gradient,hplc/gradient.hplc\nRun002,3,10,methods/Wash,\n";

TEST_F(EngineEvents, ARunTellsEachSampleThroughItsStagesInOrder) {
  Engine engine(RunOptions(kTwoSamples), 1200, /*console=*/false);
  Recorder recorder;
  engine.AddObserver(&recorder);
  ASSERT_EQ(engine.Run(), 0) << engine.ErrorText();

  EXPECT_EQ(recorder.samples, 2u);
  EXPECT_EQ(recorder.instruments, (std::vector<std::string>{"AS1", "Pump1", "UV1", "PDA1"}));
  const std::vector<std::pair<int, std::string>> stages = {
      {1, "injecting"}, {1, "running"}, {1, "ok"}, {2, "injecting"}, {2, "running"}, {2, "ok"}};
  EXPECT_EQ(recorder.stages, stages);
  const std::vector<std::pair<int, std::string>> results = {{1, "raw/Run001.sqlite"},
                                                            {2, "raw/Run002.sqlite"}};
  EXPECT_EQ(recorder.results, results);
  EXPECT_EQ(recorder.polled, (std::set<std::string>{"AS1", "Pump1", "UV1", "PDA1"}));
  EXPECT_TRUE(recorder.dataFromAnotherThread);
  EXPECT_GT(recorder.scans, 0u);
  // The key starts with a space. A channel that sent nothing is inserted with 0 by operator[], so
  // the check fails.
  EXPECT_GT(recorder.points[" (1) UV 254 nm"], 0u);
  EXPECT_TRUE(recorder.ended);
  EXPECT_EQ(recorder.endedSamples, 2u);
  EXPECT_EQ(recorder.status, 0);
  EXPECT_EQ(engine.Summary().samples.size(), 2u);
  EXPECT_TRUE(fs::exists(dir_.path() / "out" / "summary.json"));
}

TEST_F(EngineEvents, AStopFromAnotherThreadEndsTheRunCleanly) {
  Engine engine(RunOptions(kTwoSamples), 1200, /*console=*/false);
  Recorder recorder(&engine);
  engine.AddObserver(&recorder);
  // 130 is 128 plus signal number 2, SIGINT; the summary below holds the bare 2.
  EXPECT_EQ(engine.Run(), 130);
  EXPECT_EQ(engine.ErrorText(), "interrupted by SIGINT");
  ASSERT_FALSE(recorder.stages.empty());
  // Being the last entry, it also shows that no stage of sample 2 followed.
  EXPECT_EQ(recorder.stages.back(), (std::pair<int, std::string>{1, "interrupted"}));
  EXPECT_TRUE(
      std::any_of(recorder.messages.begin(), recorder.messages.end(), [](const std::string& text) {
        return text == "inlet-run: releasing the instruments and closing the raw files";
      }));
  EXPECT_EQ(recorder.status, 130);
  EXPECT_EQ(engine.Summary().signal, 2);
}

TEST_F(EngineEvents, ARefusedListEndsWithItsErrorAndNoListEvents) {
  Engine engine(RunOptions("RawFile,Vial,InjectionVolume,Method,HplcMethod\n"
                           "Run001,2,10,methods/NoSuchMethod,\n"),
                1200, /*console=*/false);
  Recorder recorder;
  engine.AddObserver(&recorder);
  EXPECT_EQ(engine.Run(), 1);
  EXPECT_NE(engine.ErrorText().find("NoSuchMethod"), std::string::npos) << engine.ErrorText();
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0], "inlet-run: " + engine.ErrorText());
  EXPECT_TRUE(recorder.stages.empty());
  EXPECT_FALSE(recorder.ended);
  // An engine runs once.
  EXPECT_EQ(engine.Run(), 1);
  EXPECT_EQ(engine.ErrorText(), "this engine has run already; make a new one for another run");
}

}  // namespace
}  // namespace inlet_run
