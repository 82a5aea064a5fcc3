// Every component call of a whole run, made to fail (or throw) in turn: each run must end in an
// error the host sees, unless the failing call is one whose result the pump ignores, and must
// leave no component object behind.

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/pump/control/PumpControlFixture.h"

namespace pump_test {
namespace {

// Calls whose failure the pump deliberately lets pass.
const std::set<std::string> kIgnoredFailures = {"GetStatus", "GetData", "GetErrorList",
                                                "ReleaseExclusive", "ResetInstrumentPrivileges"};

enum class FaultMode { kFail, kThrow };

const char* ModeName(FaultMode mode) {
  return mode == FaultMode::kFail ? "Fail" : "Throw";
}
void PrintTo(FaultMode mode, std::ostream* os) {
  *os << ModeName(mode);
}

class PumpFaultSweep : public PumpControlTest, public ::testing::WithParamInterface<FaultMode> {
 protected:
  PumpFaultSweep() {
    AcquireSample();
    script_->GetChannels.SetDefault({S_OK, {Channel("Pressure", 10, 400, "bar")}});
  }

  struct Outcome {
    bool fired = false;
    std::string faultedOp;
    bool reported = false;
  };

  // One run from construction to destruction with the nth component call faulted.
  Outcome Run(std::size_t n) {
    script_->GetData.Clear();
    script_->GetStatus.SetDefault(inlet_test::StatusResult(S_OK, kStateReadyToTrigger));
    script_->ClearLog();
    if (GetParam() == FaultMode::kFail) {
      script_->FailCallNumber(n, E_FAIL);
    } else {
      script_->ThrowOnCallNumber(n);
    }

    Outcome outcome;
    CCorvanGenPumpPlugInCtrl& pump = MakePump();
    std::vector<int> results;
    CInletSystemStatus status;
    EXPECT_NO_THROW({
      results.push_back(pump.Initialise());
      pump.InitialiseRawDataManager(&manager_);
      results.push_back(pump.LoadMethod(MethodName()));
      results.push_back(pump.StartMethod());
      script_->GetStatus.SetDefault(inlet_test::StatusResult(S_OK, kStateRunning));
      script_->GetData.Push({S_OK, Floats({1, 2})});
      results.push_back(pump.ReadStatus(status));
      script_->GetStatus.SetDefault(inlet_test::StatusResult(S_OK, kStateIdle));
      results.push_back(pump.ReadStatus(status));
      results.push_back(pump.StopMethod());
    });
    outcome.fired = script_->FaultFired();
    const std::vector<FakeCall> calls = script_->Calls();
    if (outcome.fired && n <= calls.size()) outcome.faultedOp = calls[n - 1].op;

    // A poll with the fault spent shows what the run latched.
    script_->FailCallNumber(0, S_OK);
    CInletSystemStatus check;
    EXPECT_NO_THROW(pump.ReadStatus(check));
    outcome.reported = check.GetError() == 2;
    for (int result : results) outcome.reported = outcome.reported || result == 0;

    EXPECT_NO_THROW(pump_.reset());
    EXPECT_EQ(script_->LiveObjects(), 0) << "fault at call " << n;
    return outcome;
  }
};

TEST_P(PumpFaultSweep, EveryFaultEndsInAnErrorOrIsIgnoredByDesign) {
  std::size_t n = 1;
  for (;; ++n) {
    const Outcome outcome = Run(n);
    if (!outcome.fired) break;
    if (!outcome.reported) {
      EXPECT_TRUE(kIgnoredFailures.count(outcome.faultedOp) == 1 && GetParam() == FaultMode::kFail)
          << "fault at call " << n << " (" << outcome.faultedOp << ") went unreported";
    }
    ASSERT_LT(n, 200u) << "the run never ends";
  }
  // The run makes at least its load, start, polls and stop calls.
  EXPECT_GT(n, 15u);
  // And without any fault the run succeeds.
  const Outcome clean = Run(0);
  EXPECT_FALSE(clean.reported);
}

INSTANTIATE_TEST_SUITE_P(Modes, PumpFaultSweep,
                         ::testing::Values(FaultMode::kFail, FaultMode::kThrow),
                         [](const auto& info) { return std::string(ModeName(info.param)); });

struct DestructorFault {
  const char* what;
  bool throws;
  friend void PrintTo(const DestructorFault& c, std::ostream* os) { *os << c.what; }
};

class PumpDestructorFaults : public PumpControlTest,
                             public ::testing::WithParamInterface<DestructorFault> {};

TEST_P(PumpDestructorFaults, NeitherEscapeNorLeak) {
  AcquireSample();
  script_->GetChannels.SetDefault({S_OK, {Channel("Pressure", 10, 400, "bar")}});
  ReadyPump();
  ASSERT_EQ(pump_->LoadMethod(MethodName()), 1);
  script_->ClearLog();
  if (GetParam().throws) {
    script_->ThrowOnCallNumber(1);
  } else {
    script_->FailCallNumber(1, E_FAIL);
  }
  EXPECT_NO_THROW(pump_.reset());
  EXPECT_TRUE(script_->FaultFired());
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"ReleaseExclusive"}));
  EXPECT_EQ(script_->LiveObjects(), 0);
  const auto closes = RawOps(RecordedRawOp::Kind::kClose);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].flag, 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, PumpDestructorFaults,
                         ::testing::Values(DestructorFault{"Fails", false},
                                           DestructorFault{"Throws", true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace pump_test
