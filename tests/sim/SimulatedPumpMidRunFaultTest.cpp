// A fault that strikes once in the middle of a run: FailOperation with FailFromMinute and
// FailCount.

#include "tests/sim/SimulatedPumpFixture.h"

namespace inlet_sim_test {
namespace {

// Hands back only the result code and drops the state and the text, since the fault tests ask
// merely whether the call failed.
HRESULT ReadDetail(IInstrument& pump) {
  LONG state = 0;
  BYTE offersError = 0;
  std::u16string xml;
  return pump.GetStatusDetail(&state, &offersError, &xml);
}

TEST_F(SimulatedPumpTest, AFaultFromAMinuteOnStrikesOnlyThenAndOnlyAsOftenAsAsked) {
  SetSetting("FailOperation", "GetStatusDetail");
  SetSetting("FailFromMinute", "0.5");
  SetSetting("FailCount", 2);
  CreatePump();
  EXPECT_EQ(ReadDetail(*pump_.Get()), S_OK) << "not running: the fault waits for a run";
  // The run lasts 2 minutes and the fault begins at 0.5, that is 30 s in. Sleeping 40 s lands past
  // that point and well before the end.
  LoadAndTrigger(RampMethod(2.0, 1.0, 10.0, 1.0, 10.0));
  EXPECT_EQ(ReadDetail(*pump_.Get()), S_OK) << "too early in the run";
  platform::Clock::SleepMs(40 * 1000);
  EXPECT_EQ(ReadDetail(*pump_.Get()), E_FAIL);
  EXPECT_EQ(ReadDetail(*pump_.Get()), E_FAIL);
  // The earlier successful calls did not use up the count; only the two failures did.
  EXPECT_EQ(ReadDetail(*pump_.Get()), S_OK) << "two failures in all";
  EXPECT_EQ(State(), kStateRunning) << "the run goes on";
}

// With no FailFromMinute the fault needs no run: it strikes the very first Identify, and the count
// of 1 lets the second through.
TEST_F(SimulatedPumpTest, ACountAloneLimitsAnEverPresentFault) {
  SetSetting("FailOperation", "Identify");
  SetSetting("FailCount", 1);
  CreatePump();
  EXPECT_EQ(pump_->Identify(u"DHCP", 1), E_FAIL);
  EXPECT_EQ(pump_->Identify(u"DHCP", 1), S_OK);
}

}  // namespace
}  // namespace inlet_sim_test
