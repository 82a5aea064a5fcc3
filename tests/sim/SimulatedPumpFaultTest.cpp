// The faults a simulated pump injects when its settings key asks for them.

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "tests/sim/SimulatedPumpFixture.h"

namespace inlet_sim_test {
namespace {

using platform::Clock;

// One faulted operation and the code it must return. FailResult is written as text or as a number,
// depending on which optional is filled; with both empty it stays unwritten and the default code
// applies.
struct FailCase {
  const char* name;
  const char* operation;  // FailOperation as written
  std::optional<std::string> textResult;
  std::optional<DWORD> numberResult;
  HRESULT expected;
  std::function<HRESULT(IInstrument&, IDetector&)> call;
};

std::ostream& operator<<(std::ostream& out, const FailCase& c) {
  return out << c.name;
}

class FailOperationTest : public SimulatedPumpTest,
                          public ::testing::WithParamInterface<FailCase> {};

// The pump is created but neither identified nor loaded, so the configured code must come back
// whatever the pump's state. Repeating the call shows the fault does not wear off, and
// GetErrorList, which no case names, shows that it stays with the named operation.
TEST_P(FailOperationTest, FailsEveryTimeWithTheConfiguredCode) {
  const FailCase& c = GetParam();
  SetSetting("FailOperation", c.operation);
  if (c.textResult) SetSetting("FailResult", *c.textResult);
  if (c.numberResult) SetSetting("FailResult", *c.numberResult);
  CreatePump();
  for (int attempt = 0; attempt < 3; ++attempt)
    EXPECT_EQ(c.call(*pump_.Get(), *data_.Get()), c.expected);
  std::vector<ErrorListEntry> errors;
  EXPECT_EQ(pump_->GetErrorList(&errors), S_OK) << "other operations still work";
}

// This and the helpers below share one signature so that each fits FailCase::call. They drop the
// output values, since only the returned code matters.
HRESULT CallSetupMethod(IInstrument& pump, IDetector&) {
  return pump.SetupMethod(kOneMinuteRamp, 0, 0, u"");
}
HRESULT CallGetStatus(IInstrument& pump, IDetector&) {
  LONG state;
  BYTE offersError;
  return pump.GetStatus(&state, &offersError);
}
HRESULT CallGetStatusDetail(IInstrument& pump, IDetector&) {
  LONG state;
  BYTE offersError;
  std::u16string xml;
  return pump.GetStatusDetail(&state, &offersError, &xml);
}
HRESULT CallTriggerMethod(IInstrument& pump, IDetector&) {
  return pump.TriggerMethod();
}
HRESULT CallStop(IInstrument& pump, IDetector&) {
  return pump.Stop(0);
}
// Goes through the data interface, which belongs to the same pump object, so one setting can fault
// calls on either interface.
HRESULT CallGetData(IInstrument&, IDetector& data) {
  BYTE buffer[16];
  LONG length = sizeof buffer;
  return data.GetData(0, &length, buffer);
}

// The texts cover hex with and without a prefix and signed decimal: -2147024809 is 0x80070057 as a
// signed 32-bit value, which is E_INVALIDARG. Operation names match in any case and as an entry of
// a comma-separated list. A configured 0 would mean success, so the pump answers E_FAIL instead.
INSTANTIATE_TEST_SUITE_P(
    Operations, FailOperationTest,
    ::testing::Values(
        FailCase{"HexWithPrefix", "SetupMethod", "0x80070057", {}, E_INVALIDARG, CallSetupMethod},
        FailCase{"HexWithoutPrefix", "GetStatus", "8000FFFF", {}, E_UNEXPECTED, CallGetStatus},
        FailCase{"NumberValueAndAnyCase",
                 "triggermethod",
                 {},
                 0x80004001u,
                 E_NOTIMPL,
                 CallTriggerMethod},
        FailCase{"SignedDecimalInAList",
                 "Identify, GetStatusDetail",
                 "-2147024809",
                 {},
                 E_INVALIDARG,
                 CallGetStatusDetail},
        FailCase{"DefaultCode", "GetData", {}, {}, E_FAIL, CallGetData},
        FailCase{"SuccessCodeBecomesFailure", "Stop", "0", {}, E_FAIL, CallStop}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

// The order matters: the test compares with >=, so each value includes the steps of those before
// it. kArm, for example, sets up and arms but does not trigger.
enum class Drive { kIdentify, kSetup, kArm, kTrigger };

// Pairs a state with the last command needed to bring the pump to it.
struct StuckCase {
  LONG stuckState;
  Drive drive;
};

std::ostream& operator<<(std::ostream& out, const StuckCase& c) {
  return out << "State" << c.stuckState;
}

class StuckInStateTest : public SimulatedPumpTest,
                         public ::testing::WithParamInterface<StuckCase> {};

// The pump reaches the state and stays there: time passing, Stop and further commands do not
// move it.
TEST_P(StuckInStateTest, StaysInTheState) {
  const StuckCase& c = GetParam();
  SetSetting("StuckInState", static_cast<DWORD>(c.stuckState));
  CreatePump();
  ASSERT_EQ(pump_->Identify(u"", 1), S_OK);
  if (c.drive >= Drive::kSetup) {
    ASSERT_EQ(pump_->SetupMethod(kOneMinuteRamp, 0, 0, u""), S_OK);
  }
  // Cases stuck in the busy or failed state stop at kSetup, because this wait for conditions would
  // never succeed for them.
  if (c.drive >= Drive::kArm) {
    ASSERT_TRUE(WaitForConditions());
    ASSERT_EQ(pump_->EnableRun(0, 0), S_OK);
  }
  if (c.drive >= Drive::kTrigger) {
    ASSERT_EQ(pump_->TriggerMethod(), S_OK);
  }
  // Read with no wait after the last command, so the state must already be in place when that
  // command returns.
  EXPECT_EQ(State(), c.stuckState);

  // Three times the run time, ten times the equilibration.
  Clock::SleepMs(180000);
  EXPECT_EQ(State(), c.stuckState);
  // The commands must report success even though they change nothing.
  EXPECT_EQ(pump_->Stop(0), S_OK);
  EXPECT_EQ(pump_->EnableRun(0, 0), S_OK);
  EXPECT_EQ(pump_->TriggerMethod(), S_OK);
  EXPECT_EQ(State(), c.stuckState);
  if (c.stuckState == kStateBusy || c.stuckState == kStateOperationFailed) {
    // Starts at 1 so that a call which leaves the value untouched fails the check.
    BYTE at = 1;
    ASSERT_EQ(pump_->AtMethodConditions(&at), S_OK);
    EXPECT_EQ(at, 0) << "conditions are never reached";
  }
  if (c.stuckState == kStateRunning) {
    // The sleep alone is 3.0 minutes after the trigger and the method's run time is 1.0, so a
    // value above 2.9 shows the count was not capped at the run's end.
    EXPECT_GT(Status().runTime, 2.9) << "the run goes on past its run time";
  }
}

INSTANTIATE_TEST_SUITE_P(States, StuckInStateTest,
                         ::testing::Values(StuckCase{kStateInitializing, Drive::kIdentify},
                                           StuckCase{kStateBusy, Drive::kSetup},
                                           StuckCase{kStateOperationFailed, Drive::kSetup},
                                           StuckCase{kStateReadyToTrigger, Drive::kArm},
                                           StuckCase{kStateRunning, Drive::kTrigger}),
                         [](const ::testing::TestParamInfo<StuckCase>& info) {
                           return "State" + std::to_string(info.param.stuckState);
                         });

TEST_F(SimulatedPumpTest, ErrorAtMinuteIsRaisedOncePerRun) {
  SetSetting("ErrorAtMinute", "0.5");
  SetSetting("ErrorLevel", 2u);
  SetSetting("ErrorText", "Seal leak");
  CreatePump();
  LoadAndTrigger(kOneMinuteRamp);

  StatusFigures status = Status();
  // If half a minute had already passed, the error could rightly be offered and the check for no
  // error would prove nothing.
  ASSERT_LT(status.runTime, 0.5) << "the first poll came too late to check";
  EXPECT_EQ(status.offersError, 0);
  // Polls until the error is offered. The bound ends the loop for a pump that never offers one,
  // and the assertion after it then fails.
  for (int polls = 0; polls < 100000 && !status.offersError; ++polls) {
    Clock::SleepMs(kPollMs);
    status = Status();
  }
  ASSERT_EQ(status.offersError, 1);
  // Together with the first poll, this shows that the error is not offered before its minute.
  EXPECT_GE(status.runTime, 0.5);

  std::vector<ErrorListEntry> errors;
  ASSERT_EQ(pump_->GetErrorList(&errors), S_OK);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, 2);
  EXPECT_EQ(errors[0].message, u"Seal leak");
  // Read means acknowledged.
  EXPECT_EQ(Status().offersError, 0);
  // The same vector is passed again, so its being empty also shows that the old entry is not left
  // in it.
  ASSERT_EQ(pump_->GetErrorList(&errors), S_OK);
  EXPECT_TRUE(errors.empty());

  ASSERT_TRUE(WaitForState(kStateIdle));
  EXPECT_EQ(Status().offersError, 0) << "raised once";
  // A second run needs only arming and triggering, because the method is still loaded.
  ASSERT_EQ(pump_->EnableRun(0, 0), S_OK);
  ASSERT_EQ(pump_->TriggerMethod(), S_OK);
  ASSERT_TRUE(WaitForState(kStateIdle));
  ASSERT_EQ(pump_->GetErrorList(&errors), S_OK);
  // Nothing read the list during this run, so a single entry means a single raise.
  EXPECT_EQ(errors.size(), 1u) << "and again in the next run";
}

TEST_F(SimulatedPumpTest, ErrorAfterTheRunTimeIsNeverRaised) {
  SetSetting("ErrorAtMinute", 5u);
  CreatePump();
  LoadAndTrigger(kOneMinuteRamp);
  ASSERT_TRUE(WaitForState(kStateIdle));
  // The run ended near minute 1. Sleeping six more minutes takes the clock past minute 5, so the
  // error must depend on the run and not just on elapsed time.
  Clock::SleepMs(6 * 60000);
  EXPECT_EQ(Status().offersError, 0);
  std::vector<ErrorListEntry> errors;
  ASSERT_EQ(pump_->GetErrorList(&errors), S_OK);
  EXPECT_TRUE(errors.empty());
}

// Each settings key belongs to one class identifier, so two pumps can be faulted apart.
TEST_F(SimulatedPumpTest, SettingsBelongToTheirClassIdentifier) {
  constexpr CLSID kOtherPump = platform::GuidLiteral("{0B7D5E21-64C3-4A8F-9E10-3D2C1B0A9F87}");
  // Written directly because SetSetting only reaches the key of the default class identifier.
  ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, SettingsKey(kOtherPump),
                                          "FailOperation", "Identify"));
  CreatePump();
  EXPECT_EQ(pump_->Identify(u"", 1), S_OK);

  ComPtr<IInstrument> other;
  // The factory is bound to a class identifier first and then called for an interface, which gives
  // a second pump that uses the other key.
  ASSERT_EQ(inlet_sim::SimulatedPumpFactory(kOtherPump)(IidOf<IInstrument>(), other.PutVoid()),
            S_OK);
  // No FailResult is written under this key, so the default E_FAIL comes back.
  EXPECT_EQ(other->Identify(u"", 1), E_FAIL);
}

}  // namespace
}  // namespace inlet_sim_test
