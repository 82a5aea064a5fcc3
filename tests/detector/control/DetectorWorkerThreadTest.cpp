// The detector's worker threads driven directly: what each does when it cannot reach the
// component, and how the data thread's loop takes a wait that did not wait and the errors of a
// pass.

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "detector/DetectorControlState.h"
#include "platform/com/Marshal.h"
#include "platform/host/FileException.h"
#include "tests/detector/control/DetectorControlFixture.h"

namespace detector_test {
namespace {

using platform::WaitResult;

constexpr DWORD kEndedByFailure = static_cast<DWORD>(-1);

// Answers each wait with the next scripted step (a result, or a throw); signalled once the
// script is used up.
class ScriptedWait final : public platform::WaitableObject {
 public:
  using Step = std::function<WaitResult()>;
  explicit ScriptedWait(std::vector<Step> steps) : steps_(steps.begin(), steps.end()) {}
  WaitResult Wait(DWORD /*timeoutMs*/) override {
    ++waits_;
    if (steps_.empty()) return WaitResult::kSignaled;
    const Step step = steps_.front();
    steps_.pop_front();
    return step();
  }
  int Waits() const { return waits_; }

 private:
  std::deque<Step> steps_;
  int waits_ = 0;
};

ScriptedWait::Step Answer(WaitResult result) {
  return [result] { return result; };
}
template <class Thrown>
ScriptedWait::Step Throw(Thrown thrown) {
  return [thrown]() -> WaitResult { throw thrown; };
}

class DetectorWorkerThreadTest : public DetectorControlTest {
 protected:
  DetectorWorkerThreadTest() {
    // A control made once registers what marshalling the instrument interfaces needs.
    ReadyDetector();
    AcquireSample();
  }

  ComPtr<IStream> InstrumentStream() {
    if (!instrument_) instrument_ = inlet_test::MakeFakeInstrument(script_);
    ComPtr<IStream> stream;
    EXPECT_EQ(
        CoMarshalInterThreadInterfaceInStream(IidOf<IInstrument>(), instrument_.Get(), &stream),
        S_OK);
    return stream;
  }

  // A run over one analog channel without a raw-data manager; `stream` may be empty.
  std::shared_ptr<DetectorDataThreadRun> DataRun(ComPtr<IStream> stream) {
    auto run = std::make_shared<DetectorDataThreadRun>();
    run->block = std::make_shared<DetectorThreadBlock>(1, 2);
    run->channels = std::make_shared<const DetectorChannelList>(
        DetectorChannelList{Analog(4, "UV", 10, 1, "mAU")});
    run->handles = std::make_shared<DetectorRawHandles>(1);
    run->stream = std::move(stream);
    return run;
  }
  std::shared_ptr<DetectorTriggerThreadRun> TriggerRun(ComPtr<IStream> stream) {
    auto run = std::make_shared<DetectorTriggerThreadRun>();
    run->block = std::make_shared<DetectorTriggerBlock>();
    run->cancel = std::make_shared<std::atomic<bool>>(false);
    run->stream = std::move(stream);
    return run;
  }

  ComPtr<IInstrument> instrument_;
};

// ---- Reaching the component ----

TEST_F(DetectorWorkerThreadTest, DataThreadWithoutAnInterfaceInItsStreamEnds) {
  const auto run = DataRun(ComPtr<IStream>());
  EXPECT_EQ(CCorvanGenDetectorPlugInCtrl::GenericDataThread(run), kEndedByFailure);
  EXPECT_EQ(run->block->threadError.load(), 1);
  EXPECT_EQ(run->block->ThreadErrorText(),
            "CoGetInterfaceAndReleaseStream failed in data acquisition thread.");
  EXPECT_EQ(script_->CountOf("GetData"), 0u);
}

TEST_F(DetectorWorkerThreadTest, DataThreadWithoutADataInterfaceEnds) {
  const auto run = DataRun(InstrumentStream());
  script_->offersDetector = false;
  EXPECT_EQ(CCorvanGenDetectorPlugInCtrl::GenericDataThread(run), kEndedByFailure);
  EXPECT_EQ(run->block->threadError.load(), 1);
  EXPECT_EQ(run->block->ThreadErrorText(), "QueryInterface failed in data acquisition thread.");
  EXPECT_EQ(script_->CountOf("GetData"), 0u);
}

struct TriggerFailureCase {
  const char* name;
  bool stream;
  const char* logged;
};

class DetectorTriggerFailure : public DetectorWorkerThreadTest,
                               public ::testing::WithParamInterface<TriggerFailureCase> {};

TEST_P(DetectorTriggerFailure, SetsTheFlagAndLeavesTheDetectorAlone) {
  const TriggerFailureCase& c = GetParam();
  const auto run = TriggerRun(c.stream ? InstrumentStream() : ComPtr<IStream>());
  script_->offersDetector = false;
  script_->ClearLog();
  EXPECT_EQ(DetectorTriggerThread(run), 0u);
  EXPECT_EQ(run->block->triggerError.load(), 1);
  EXPECT_EQ(script_->CountOf("TriggerMethod") + script_->CountOf("Stop"), 0u);
  const auto entries = Delivered();
  EXPECT_TRUE(HasText(entries, c.logged));
  EXPECT_TRUE(HasText(entries, "Thread finished."));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DetectorTriggerFailure,
    ::testing::Values(TriggerFailureCase{"NoInterfaceInTheStream", false,
                                         "CoGetInterfaceAndReleaseStream failed."},
                      TriggerFailureCase{"NoDataInterface", true,
                                         "Could not get detector interface."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The acquire loop ----

struct LoopCase {
  const char* name;
  std::vector<ScriptedWait::Step> steps;  // then signalled
  std::size_t reads;                      // GetData calls: one per pass over the one channel
  int waits;
  int loopTimeouts;                  // "Acquire Loop Timeout" lines
  std::vector<std::string> reports;  // error reports shown
  const char* threadError;           // "" when none
};

class DetectorAcquireLoop : public DetectorWorkerThreadTest,
                            public ::testing::WithParamInterface<LoopCase> {};

TEST_P(DetectorAcquireLoop, TakesEachWaitAsItCame) {
  const LoopCase& c = GetParam();
  const auto run = DataRun(InstrumentStream());
  ScriptedWait wait(c.steps);
  run->stopWait = &wait;
  script_->ClearLog();
  EXPECT_EQ(CCorvanGenDetectorPlugInCtrl::GenericDataThread(run), 0u);
  EXPECT_EQ(script_->CountOf("GetData"), c.reads);
  EXPECT_EQ(wait.Waits(), c.waits);
  EXPECT_EQ(Reports(), c.reports);
  EXPECT_EQ(run->block->ThreadErrorText(), c.threadError);
  EXPECT_EQ(run->block->threadError.load(), std::string(c.threadError).empty() ? 0 : 1);
  const auto entries = Delivered();
  EXPECT_EQ(CountContaining(entries, "GenericDataThread - Acquire Loop Timeout"), c.loopTimeouts);
  EXPECT_TRUE(HasText(entries, "Closing handles."));
}

INSTANTIATE_TEST_SUITE_P(
    Waits, DetectorAcquireLoop,
    ::testing::Values(
        LoopCase{"TimeOutMakesAPass", {Answer(WaitResult::kTimeout)}, 2, 2, 0, {}, ""},
        LoopCase{"FailedWaitMakesNoPass", {Answer(WaitResult::kFailed)}, 1, 2, 1, {}, ""},
        LoopCase{"FailedWaitsWaitAgain",
                 {Answer(WaitResult::kFailed), Answer(WaitResult::kFailed),
                  Answer(WaitResult::kTimeout)},
                 2,
                 4,
                 2,
                 {},
                 ""},
        LoopCase{"DiskFullEndsTheLoop",
                 {Throw(platform::FileException(ENOSPC, "The disk is full.")),
                  Answer(WaitResult::kTimeout)},
                 0,
                 1,
                 0,
                 {"The disk is full."},
                 ""},
        LoopCase{"OtherFileErrorGoesOn",
                 {Throw(platform::FileException(EACCES, "Access denied."))},
                 1,
                 2,
                 0,
                 {"Access denied."},
                 ""},
        LoopCase{"LibraryErrorGoesOn",
                 {Throw(std::runtime_error("Bad state."))},
                 1,
                 2,
                 0,
                 {"Bad state."},
                 ""},
        LoopCase{"UnknownErrorIsTheThreadsError",
                 {Throw(42)},
                 1,
                 2,
                 0,
                 {},
                 "Error in data aquisition thread, no longer aquiring data"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace detector_test
