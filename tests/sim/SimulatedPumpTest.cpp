// The simulated pump as a control drives it: states of a run, the gradient it follows, its
// status, readback channels, pump functions, method report and exclusive control.

#include <atomic>
#include <cmath>
#include <thread>

#include "tests/sim/SimulatedPumpFixture.h"

namespace inlet_sim_test {
namespace {

using inlet_sim::ColumnPressure;
using platform::Clock;

// Follows one run through its states in the order a control meets them: initializing, idle once
// identified, busy while equilibrating, idle again, ready once armed, running, and idle at the
// end. Calls made out of that order are expected to answer E_UNEXPECTED.
TEST_F(SimulatedPumpTest, FullRunGoesThroughTheStatesAndLastsTheRunTime) {
  // A minute of equilibration keeps the pump busy long enough for the checks after SetupMethod to
  // see it before the conditions are reached.
  SetSetting("EquilibrationSeconds", 60u);
  CreatePump();
  EXPECT_EQ(State(), kStateInitializing);
  ASSERT_EQ(pump_->Identify(u"DHCP", 0x40000001), S_OK);
  EXPECT_EQ(State(), kStateIdle);
  EXPECT_EQ(pump_->EnableRun(0, 0), E_UNEXPECTED) << "armed without a method";

  ASSERT_EQ(pump_->SetupMethod(kOneMinuteRamp, 0, 0, u""), S_OK);
  EXPECT_EQ(State(), kStateBusy);
  // Starts at 1 so that the 0 checked below must have been written by the call.
  BYTE at = 1;
  ASSERT_EQ(pump_->AtMethodConditions(&at), S_OK);
  EXPECT_EQ(at, 0);
  ASSERT_TRUE(WaitForConditions());
  EXPECT_EQ(State(), kStateIdle);

  // The control arms once when loading and again when starting.
  ASSERT_EQ(pump_->EnableRun(0, 0), S_OK);
  EXPECT_EQ(State(), kStateReadyToTrigger);
  ASSERT_EQ(pump_->EnableRun(0, 0), S_OK);
  // Arming a pump that is already armed is accepted and changes nothing.
  EXPECT_EQ(State(), kStateReadyToTrigger);

  // The clock is read before the trigger, so the measured span includes the whole run and cannot
  // come out shorter than its 60000 ms. There is no upper bound, because the end is noticed only
  // by polling.
  const std::int64_t triggered = Clock::MonotonicMs();
  ASSERT_EQ(pump_->TriggerMethod(), S_OK);
  EXPECT_EQ(State(), kStateRunning);
  ASSERT_TRUE(WaitForState(kStateIdle));
  EXPECT_GE(Clock::MonotonicMs() - triggered, 60000);

  const StatusFigures after = Status();
  EXPECT_EQ(after.runTime, 0);
  EXPECT_NEAR(after.flow, 1.0, 1e-4) << "back at the initial conditions";
  // The conditions still hold after the run, but the arming was used up by it.
  EXPECT_EQ(pump_->TriggerMethod(), E_UNEXPECTED) << "a finished run needs arming again";
}

TEST_F(SimulatedPumpTest, StatusFollowsTheGradientAtMidRun) {
  CreatePump();
  // Over ten minutes the flow climbs from 1.0 to 2.0 and %B from 10 to 50, which is 0.1 mL/min and
  // 4 %B a minute. At 3 minutes that makes 1.3 mL/min and 22 %B.
  LoadAndTrigger(RampMethod(10, 1.0, 10, 2.0, 50));
  StatusFigures status;
  // The count bounds the loop so that a clock that stands still cannot hang the test, and leaving
  // the running state ends it early.
  for (int polls = 0; polls < 100000; ++polls) {
    status = Status();
    if (status.runTime >= 3 || status.state != kStateRunning) break;
    Clock::SleepMs(kPollMs);
  }
  ASSERT_EQ(status.state, kStateRunning);
  ASSERT_LT(status.runTime, 7) << "the poll overshot the middle of the run";
  // The expected values are worked out from the run time in the same status reading, so it does
  // not matter how far past 3 minutes the poll landed.
  const double t = status.runTime;
  EXPECT_NEAR(status.flow, 1.0 + t / 10, 1e-3);
  EXPECT_EQ(status.flowUnits, "mL/min");
  EXPECT_NEAR(status.percentB, 10 + 4 * t, 0.02);
  EXPECT_NEAR(status.percentA, 100 - status.percentB, 0.02);
  // ColumnPressure takes %B as a fraction, hence the division by 100. The tolerance is half a
  // percent of the pressure itself.
  const double pressure = ColumnPressure(status.flow, status.percentB / 100);
  EXPECT_NEAR(status.pressure, pressure, pressure * 0.005);
}

TEST_F(SimulatedPumpTest, ReadbackChannelsCarryTheRunSampleBySample) {
  CreatePump();
  std::vector<ChannelDescription> channels;
  // The channels are known before the pump is identified or has a method, and their numbers are
  // their positions in the list.
  ASSERT_EQ(data_->GetChannels(nullptr, &channels), S_OK);
  ASSERT_EQ(channels.size(), 3u);
  const char16_t* names[] = {u"Pressure", u"Flow", u"%B"};
  const char16_t* units[] = {u"bar", u"mL/min", u"%"};
  for (std::size_t i = 0; i < channels.size(); ++i) {
    EXPECT_EQ(channels[i].number, static_cast<LONG>(i));
    EXPECT_EQ(channels[i].name, names[i]);
    EXPECT_EQ(channels[i].units, units[i]);
    EXPECT_EQ(channels[i].samplingRate, 2.0f);
    EXPECT_GT(channels[i].fullScale, 0);
  }

  LoadAndTrigger(kOneMinuteRamp);
  ASSERT_TRUE(WaitForState(kStateIdle));

  // Two values a second for one minute; value k is taken k/120 minutes into the run.
  const std::vector<float> pressure = ReadChannel(inlet_sim::kPumpChannelPressure);
  const std::vector<float> flow = ReadChannel(inlet_sim::kPumpChannelFlow);
  const std::vector<float> percentB = ReadChannel(inlet_sim::kPumpChannelPercentB);
  ASSERT_EQ(pressure.size(), 120u);
  ASSERT_EQ(flow.size(), 120u);
  ASSERT_EQ(percentB.size(), 120u);
  // Counting starts at 1: there is no value for the moment of the trigger, and the last one falls
  // exactly on the end of the run. Value 60 lies at half a minute, with flow 1.5 and 30 %B.
  for (std::size_t k = 1; k <= 120; ++k) {
    SCOPED_TRACE(k);
    const double t = static_cast<double>(k) / 120;
    EXPECT_NEAR(flow[k - 1], 1 + t, 1e-5);
    EXPECT_NEAR(percentB[k - 1], 10 + 40 * t, 1e-4);
    EXPECT_NEAR(pressure[k - 1], ColumnPressure(1 + t, (10 + 40 * t) / 100), 1e-3);
  }
  EXPECT_TRUE(ReadChannel(inlet_sim::kPumpChannelFlow).empty()) << "values are handed out once";
}

TEST_F(SimulatedPumpTest, ValueCountMatchesTheSamplingRateWhileRunning) {
  SetSetting("SamplingRate", "10");
  CreatePump();
  Load(RampMethod(10, 1.0, 10, 2.0, 50));
  // The trigger falls at an unknown instant inside the call, so the clock is read on both sides of
  // it. Pairing the latest possible trigger with the earliest possible read gives the lower bound,
  // and the reverse pairing gives the upper one.
  const std::int64_t beforeTrigger = Clock::MonotonicMs();
  ASSERT_EQ(pump_->TriggerMethod(), S_OK);
  const std::int64_t afterTrigger = Clock::MonotonicMs();

  std::size_t total = 0;
  // Each read takes only what came due since the one before, so the sum is what must match the
  // clock. At 10 values a second one falls due every 100 ms, or about 200 for each 20 s sleep. The
  // three sleeps stay well inside the ten-minute run.
  for (int reads = 0; reads < 3; ++reads) {
    Clock::SleepMs(20000);
    const std::int64_t beforeRead = Clock::MonotonicMs();
    total += ReadChannel(inlet_sim::kPumpChannelFlow).size();
    const std::int64_t afterRead = Clock::MonotonicMs();
    // Value k is due k/10 s after the trigger, which fell between the two clock readings.
    EXPECT_GE(total, static_cast<std::size_t>((beforeRead - afterTrigger) / 100));
    EXPECT_LE(total, static_cast<std::size_t>((afterRead - beforeTrigger) / 100));
  }
}

TEST_F(SimulatedPumpTest, SmallBuffersGetTheValuesInPacketsInOrder) {
  CreatePump();
  LoadAndTrigger(kOneMinuteRamp);
  ASSERT_TRUE(WaitForState(kStateIdle));

  // A null buffer is accepted only because the length is zero; the bad-argument test below expects
  // E_POINTER for the same null with a length of 8.
  LONG length = 0;
  ASSERT_EQ(data_->GetData(inlet_sim::kPumpChannelPressure, &length, nullptr), S_OK);
  EXPECT_EQ(length, 0) << "an empty buffer takes nothing";
  EXPECT_EQ(ReadChannel(inlet_sim::kPumpChannelPressure).size(), 120u) << "and loses nothing";

  // 40 bytes hold ten values; 6 bytes hold one, the two bytes left over stay unused.
  const struct {
    LONG channel;
    LONG bufferBytes;
  } cases[] = {{inlet_sim::kPumpChannelFlow, 40}, {inlet_sim::kPumpChannelPercentB, 6}};
  // Small packets must add up to the same 120 values in the same order. Comparing value k with the
  // ramp at k/120 minutes shows a lost, doubled or swapped value at its own position.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bufferBytes);
    const std::vector<float> values = ReadChannel(c.channel, c.bufferBytes);
    ASSERT_EQ(values.size(), 120u);
    for (std::size_t k = 1; k <= values.size(); ++k) {
      const double t = static_cast<double>(k) / 120;
      EXPECT_NEAR(values[k - 1], c.channel == inlet_sim::kPumpChannelFlow ? 1 + t : 10 + 40 * t,
                  1e-4);
    }
  }
}

// The length serves as buffer size on the way in and as bytes written on the way out, which is why
// it may not be null or negative. Channels run from 0 to 2, so 3 is the first number out of range.
TEST_F(SimulatedPumpTest, GetDataRefusesBadArguments) {
  CreatePump();
  BYTE buffer[8];
  LONG length = 8;
  EXPECT_EQ(data_->GetData(3, &length, buffer), E_INVALIDARG);
  EXPECT_EQ(data_->GetData(-1, &length, buffer), E_INVALIDARG);
  EXPECT_EQ(data_->GetData(0, nullptr, buffer), E_POINTER);
  EXPECT_EQ(data_->GetData(0, &length, nullptr), E_POINTER);
  length = -4;
  EXPECT_EQ(data_->GetData(0, &length, buffer), E_INVALIDARG);
  // The pump's readback has no selection of channels, unlike the UV detector, which accepts an
  // empty list.
  EXPECT_EQ(data_->SelectChannels({}), E_NOTIMPL);
}

TEST_F(SimulatedPumpTest, StopEndsTheRunAndItsReadback) {
  CreatePump();
  Load(RampMethod(10, 1.0, 10, 2.0, 50));
  const std::int64_t triggered = Clock::MonotonicMs();
  ASSERT_EQ(pump_->TriggerMethod(), S_OK);
  // Waits until the pump itself reports a full minute of run time, which guarantees at least 2 x
  // 60 = 120 values for the lower bound below.
  for (int polls = 0; polls < 100000 && Status().runTime < 1; ++polls) Clock::SleepMs(kPollMs);
  ASSERT_EQ(pump_->Stop(0), S_OK);
  const std::int64_t stopped = Clock::MonotonicMs();
  EXPECT_EQ(State(), kStateIdle);
  const StatusFigures status = Status();
  EXPECT_EQ(status.runTime, 0);
  EXPECT_NEAR(status.flow, 1.0, 1e-4);

  const std::size_t values = ReadChannel(inlet_sim::kPumpChannelFlow).size();
  EXPECT_GE(values, 120u) << "a minute of the run was sampled";
  // One value falls due every 500 ms, so the time between the two clock readings limits how many
  // there can be.
  EXPECT_LE(values, static_cast<std::size_t>((stopped - triggered) / 500));
  // If sampling went on after the stop, this minute would bring about 120 more values.
  Clock::SleepMs(60000);
  EXPECT_TRUE(ReadChannel(inlet_sim::kPumpChannelFlow).empty()) << "nothing after the stop";

  // The conditions hold, so the next run needs only arming.
  ASSERT_EQ(pump_->EnableRun(0, 0), S_OK);
  EXPECT_EQ(State(), kStateReadyToTrigger);
  ASSERT_EQ(pump_->TriggerMethod(), S_OK);
  EXPECT_EQ(State(), kStateRunning);
}

TEST_F(SimulatedPumpTest, StopWhileEquilibratingAbandonsTheConditions) {
  SetSetting("EquilibrationSeconds", 60u);
  CreatePump();
  ASSERT_EQ(pump_->Identify(u"", 1), S_OK);
  ASSERT_EQ(pump_->SetupMethod(kOneMinuteRamp, 0, 0, u""), S_OK);
  ASSERT_EQ(pump_->Stop(0), S_OK);
  EXPECT_EQ(State(), kStateIdle);
  // Twice the equilibration time: had the stop only hidden the equilibration, the conditions would
  // be reached by now.
  Clock::SleepMs(120000);
  BYTE at = 1;
  ASSERT_EQ(pump_->AtMethodConditions(&at), S_OK);
  EXPECT_EQ(at, 0);

  // Arming reaches the conditions again, then the pump is ready.
  ASSERT_EQ(pump_->EnableRun(0, 0), S_OK);
  // Arming is accepted although the conditions are not there yet. The pump equilibrates first and
  // becomes ready without a further call.
  EXPECT_EQ(State(), kStateBusy);
  EXPECT_TRUE(WaitForState(kStateReadyToTrigger));
}

// SetupMethod is refused both before Identify and during a run, and arming is refused during a run
// as well. The last check shows that the refused calls left the run alone.
TEST_F(SimulatedPumpTest, MethodChangesOnlyBetweenRuns) {
  CreatePump();
  EXPECT_EQ(pump_->SetupMethod(kOneMinuteRamp, 0, 0, u""), E_UNEXPECTED) << "not identified";
  LoadAndTrigger(RampMethod(10, 1.0, 10, 2.0, 50));
  EXPECT_EQ(pump_->SetupMethod(kOneMinuteRamp, 0, 0, u""), E_UNEXPECTED);
  EXPECT_EQ(pump_->EnableRun(0, 0), E_UNEXPECTED);
  EXPECT_EQ(State(), kStateRunning);
}

TEST_F(SimulatedPumpTest, PressureRisesWithFlow) {
  CreatePump();
  ASSERT_EQ(pump_->Identify(u"", 1), S_OK);
  double previous = 0;
  for (const double flow : {0.25, 0.5, 1.0, 2.0, 4.0}) {
    SCOPED_TRACE(flow);
    // With equal start and end values the ramp is flat, so the status shows the set flow without
    // any trigger. Loading one method after another while idle is allowed.
    ASSERT_EQ(pump_->SetupMethod(RampMethod(5, flow, 0, flow, 0), 0, 0, u""), S_OK);
    const StatusFigures status = Status();
    EXPECT_NEAR(status.flow, flow, 1e-4);
    // The starting value of 0 makes the first flow show a pressure above zero too.
    EXPECT_GT(status.pressure, previous);
    // Laminar flow through a packed bed: pressure in proportion to flow.
    EXPECT_NEAR(status.pressure / flow, 100, 2);
    // Pressure must rise from step to step as well as keep its ratio: about 25 bar at 0.25 mL/min
    // and 400 bar at 4.0.
    previous = status.pressure;
  }
}

TEST_F(SimulatedPumpTest, MixViscosityPeaksBetweenThePureSolvents) {
  EXPECT_NEAR(inlet_sim::MixViscosity(0), 0.89, 1e-6);
  EXPECT_NEAR(inlet_sim::MixViscosity(1), 0.54, 1e-6);
  EXPECT_GT(inlet_sim::MixViscosity(0.4), 1.5);
  EXPECT_GT(inlet_sim::MixViscosity(0.4), inlet_sim::MixViscosity(0.1));
  EXPECT_GT(inlet_sim::MixViscosity(0.4), inlet_sim::MixViscosity(0.8));
  // A negative flow gives no pressure, not a negative one.
  EXPECT_EQ(ColumnPressure(-1, 0), 0);
}

TEST_F(SimulatedPumpTest, PumpFunctionsSwitchTheFlow) {
  CreatePump();
  ASSERT_EQ(pump_->Identify(u"", 1), S_OK);
  EXPECT_EQ(Status().flow, 0) << "a pump starts switched off";
  ASSERT_EQ(pump_->SetupMethod(kOneMinuteRamp, 0, 0, u""), S_OK);
  EXPECT_NEAR(Status().flow, 1.0, 1e-4) << "a method starts the flow";

  // Switching off brings flow and pressure to zero but keeps the method, so switching on again
  // returns to its initial flow of 1.0 without another SetupMethod.
  ASSERT_EQ(
      pump_->RunFunctions(
          u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><Pump>Off</Pump></Functions>"),
      S_OK);
  StatusFigures status = Status();
  EXPECT_EQ(status.flow, 0);
  EXPECT_EQ(status.pressure, 0);
  ASSERT_EQ(pump_->RunFunctions(u"<Functions><Pump>On</Pump></Functions>"), S_OK);
  status = Status();
  EXPECT_NEAR(status.flow, 1.0, 1e-4);
  EXPECT_GT(status.pressure, 0);

  // Text that is not XML and an unknown value for Pump are refused, while an element the pump does
  // not know is passed over with S_OK.
  const struct {
    const char16_t* xml;
    HRESULT result;
  } cases[] = {
      {u"Pump On", E_INVALIDARG},
      {u"<Functions><Pump>Half</Pump></Functions>", E_INVALIDARG},
      {u"<Functions><Lamp>Off</Lamp></Functions>", S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.xml));
    EXPECT_EQ(pump_->RunFunctions(c.xml), c.result);
    EXPECT_NEAR(Status().flow, 1.0, 1e-4) << "the pump stays on";
  }
}

TEST_F(SimulatedPumpTest, PrintMethodReportsTheMethod) {
  CreatePump();
  std::u16string report;
  // An empty method text asks for the method that is loaded, and having none is reported in the
  // text rather than as an error.
  ASSERT_EQ(pump_->PrintMethod(u"", u"", 4, &report), S_OK);
  EXPECT_NE(report.find(u"No method loaded"), std::u16string::npos);
  EXPECT_EQ(pump_->PrintMethod(u"<Pump", u"", 4, &report), E_INVALIDARG);

  ASSERT_EQ(pump_->PrintMethod(kOneMinuteRamp, u"", 4, &report), S_OK);
  const std::string text = platform::ToUtf8(report);
  // The lines are searched for as whole strings, column spacing and line ends included, so a
  // change in the report's layout shows up here. %A is computed for the report: 90.0 beside 10.0,
  // and 50.0 beside 50.0.
  for (const char* expected : {
           "Run time: 1.00 min\r\n",
           "Initial     1.000          90.0    10.0    Initial\r\n",
           "1.00        2.000          50.0    50.0    6\r\n",
           "Initial valve 1: Prep\r\n",
           "Initial valve 2: No Change\r\n",
           "Initial valve 3: Prep Column 2\r\n",
       }) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in\n" << text;
  }
}

// Holding is tied to the requestor: the same one may ask again and is granted, while another is
// refused and told who holds the pump. A refusal leaves the holder in place, and ReleaseExclusive
// frees the pump for the next to ask.
TEST_F(SimulatedPumpTest, ExclusiveControlHasOneHolderAtATime) {
  CreatePump();
  // Builds the request text for a user on a system. The other elements are the same each time, so
  // only these two tell the requestors apart.
  const auto requestor = [](const char16_t* user, const char16_t* system) {
    return u"<Requestor><Database/><User>" + std::u16string(user) +
           u"</User><Project>P</Project>"
           u"<System>" +
           system + u"</System><SampleSet>S</SampleSet></Requestor>";
  };
  BYTE granted = 0;
  std::u16string holder;
  ASSERT_EQ(pump_->RequestExclusive(requestor(u"ann", u"lab1"), &granted, &holder), S_OK);
  EXPECT_EQ(granted, 1);
  EXPECT_EQ(holder, u"ann");
  ASSERT_EQ(pump_->RequestExclusive(requestor(u"bob", u"lab2"), &granted, &holder), S_OK);
  EXPECT_EQ(granted, 0);
  EXPECT_EQ(holder, u"ann");
  ASSERT_EQ(pump_->RequestExclusive(requestor(u"ann", u"lab1"), &granted, &holder), S_OK);
  EXPECT_EQ(granted, 1) << "the holder asking again";
  ASSERT_EQ(pump_->ReleaseExclusive(), S_OK);
  ASSERT_EQ(pump_->RequestExclusive(requestor(u"bob", u"lab2"), &granted, &holder), S_OK);
  EXPECT_EQ(granted, 1);
  EXPECT_EQ(holder, u"bob");
}

// Worker threads poll the status and the readback while the host's thread runs the method.
TEST_F(SimulatedPumpTest, ConcurrentPollsSeeOneConsistentRun) {
  CreatePump();
  Load(kOneMinuteRamp);
  // Both variables are shared between threads: the host's thread sets the first to end the
  // pollers, and the data poller adds to the second.
  std::atomic<bool> done{false};
  std::atomic<std::size_t> flowValues{0};
  std::thread statusPoller([&] {
    while (!done) {
      LONG state = 0;
      BYTE offersError = 0;
      std::u16string xml;
      EXPECT_EQ(pump_->GetStatusDetail(&state, &offersError, &xml), S_OK);
      Clock::SleepMs(10);
    }
  });
  std::thread dataPoller([&] {
    // The buffer holds 16 values of four bytes. The length is set anew on each round because
    // GetData overwrites it with the number of bytes delivered, and a round that got nothing would
    // leave 0.
    while (!done) {
      BYTE buffer[64];
      LONG length = sizeof buffer;
      EXPECT_EQ(data_->GetData(inlet_sim::kPumpChannelFlow, &length, buffer), S_OK);
      flowValues += static_cast<std::size_t>(length / 4);
      Clock::SleepMs(10);
    }
  });
  // From here until the joins only EXPECT is used. A failing ASSERT would return from the test and
  // destroy threads that are still joinable, which ends the whole program through std::terminate.
  EXPECT_EQ(pump_->TriggerMethod(), S_OK);
  EXPECT_TRUE(WaitForState(kStateIdle));
  done = true;
  statusPoller.join();
  dataPoller.join();
  // Each value was either taken by the poller or is still waiting, so the two counts add up to 120
  // exactly if none was lost or handed out twice. The joins come first so that the poller's count
  // is final.
  EXPECT_EQ(flowValues + ReadChannel(inlet_sim::kPumpChannelFlow).size(), 120u);
}

}  // namespace
}  // namespace inlet_sim_test
