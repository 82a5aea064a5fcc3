// At a fast clock a sampler's whole run may pass between two status reads: it still shows as
// running to one read, so the host sees the injection begin and the control reads the run's
// readback, and ends at the next read with the run's time and values unchanged by the wait.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sim/SimulatedAutosamplerFixture.h"

namespace inlet_sim_test {
namespace {

using platform::Clock;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(SimulatedAutosamplerTest, ARunOverBeforeAnyStatusReadShowsAsRunningToOne) {
  SetSetting("SamplingRate", 2);
  SetSetting("DrawSeconds", 0);
  SetSetting("InjectSeconds", 0);
  SetSetting("SetupSeconds", 0);
  CreateSampler();
  LoadAndArm(AutosamplerMethodXml(1));
  ASSERT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 0, u""), S_OK);
  Clock::SleepMs(5 * 60000);  // the one-minute run ended long before this first read

  const std::string xml = StatusXml();
  EXPECT_TRUE(Contains(xml, "<Phase>Run</Phase>")) << xml;
  EXPECT_TRUE(Contains(xml, "<RunTime>1.0000</RunTime>")) << "held at its end: " << xml;
  EXPECT_EQ(State(), kStateIdle) << "over at the read after the one that saw it";
  EXPECT_EQ(ReadChannel().size(), 1u * 60 * 2) << "the run's values, none from after its end";
}

TEST_F(SimulatedAutosamplerTest, ARunSeenRunningEndsOnTimeAtTheNextRead) {
  SetSetting("DrawSeconds", 0);
  SetSetting("InjectSeconds", 0);
  SetSetting("SetupSeconds", 0);
  CreateSampler();
  LoadAndArm(AutosamplerMethodXml(1));
  ASSERT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 0, u""), S_OK);
  EXPECT_EQ(State(), kStateRunning);
  Clock::SleepMs(5 * 60000);
  EXPECT_EQ(State(), kStateIdle);
}

}  // namespace
}  // namespace inlet_sim_test
