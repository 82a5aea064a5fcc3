// The autosampler's log line before every readback read, and the close its destruction forces.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/autosampler/control/AutosamplerControlFixture.h"

namespace autosampler_test {
namespace {

using Kind = RecordedRawOp::Kind;

class ReadbackLogTest : public AutosamplerControlTest {
 protected:
  ReadbackLogTest() {
    SetSamples({Sample("1.A.1", 5, "run1.raw")}, 1);
    ChannelDescription channel;
    channel.name = u"Tray temperature";
    channel.samplingRate = 2;
    channel.fullScale = 1;
    channel.units = u"C";
    channel.type = kChannelTypeAnalog;
    script_->GetChannels.SetDefault({S_OK, {channel, channel}});
  }
};

TEST_F(ReadbackLogTest, EveryReadIsAnnouncedBeforeItsResult) {
  ReadySampler();
  ASSERT_EQ(sampler_->LoadMethod("Inject"), 1);
  script_->GetData.Push({S_OK, Floats({1, 2})});
  script_->GetData.Push({S_OK, {}});
  script_->GetData.Push({E_FAIL, {}});
  PollState(kStateRunning);
  const std::size_t reads = script_->CountOf("GetData");
  ASSERT_EQ(reads, 3u);

  std::vector<std::string> lines;
  for (const auto& entry : Delivered()) {
    if (entry.text == "GetData() HVR method called") {
      EXPECT_EQ(entry.type, LogType::Information);
      EXPECT_EQ(entry.level, LogLevel::Trace);
      lines.push_back("called");
    } else if (entry.text.rfind("GetData() call output param:", 0) == 0) {
      lines.push_back("read");
    }
  }
  // The failed third read is announced and has no result line.
  EXPECT_EQ(lines, (std::vector<std::string>{"called", "read", "called", "read", "called"}));
}

// A load for a sample without a raw data file opens nothing and clears the open flag, while the
// handle an earlier load opened is still open in the raw store: the destruction's forced close
// closes it all the same.
TEST_F(ReadbackLogTest, DestructionClosesWhenNothingIsOpenedForTheSample) {
  ReadySampler();
  ASSERT_EQ(sampler_->LoadMethod("Inject"), 1);
  SetSamples({Sample("1.A.1", 5, "")}, 1);
  ASSERT_EQ(sampler_->LoadMethod("Inject"), 1);
  ASSERT_EQ(RawOps(Kind::kOpenChannels).size(), 1u);
  ASSERT_TRUE(RawOps(Kind::kClose).empty());
  sampler_.reset();
  const std::vector<RecordedRawOp> closes = RawOps(Kind::kClose);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].flag, 1);
}

}  // namespace
}  // namespace autosampler_test
