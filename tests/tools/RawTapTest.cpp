#include "tools/host/RawTap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/RecordingRawData.h"

namespace inlet_run {
namespace {

using platform::RawHandleKind;

class RawTapTest : public ::testing::Test {
 protected:
  void OpenPressure(platform::RawHandleId handle, const std::string& file) {
    ASSERT_TRUE(
        tap_.OpenChannels(handle, RawHandleKind::kReadback, 0, file, {{"Pressure", "bar"}}).ok);
  }
  void WritePoint(platform::RawHandleId handle, float time, float value) {
    const std::vector<float> times{time};
    const std::vector<float> values{value};
    ASSERT_TRUE(tap_.WriteChannelPoints(handle, 1, times, values).ok);
  }
  std::vector<std::string> Names(const std::string& file) const {
    std::vector<std::string> names;
    for (const LatestValue& value : tap_.Latest(file))
      names.push_back(value.spectral ? "(spectra)" : value.channel);
    return names;
  }

  std::shared_ptr<inlet_test::RecordingRawData> store_ =
      std::make_shared<inlet_test::RecordingRawData>();
  RawTap tap_{store_};
};

TEST_F(RawTapTest, NotesTheLatestValueOfEachChannelInOpeningOrder) {
  OpenPressure(1, "Run001");
  ASSERT_TRUE(tap_.OpenFunction(2, "Run001", 190, 400).ok);
  WritePoint(1, 0.5f, 61.0f);
  WritePoint(1, 1.0f, 62.5f);
  const std::vector<float> x{200, 254, 300};
  const std::vector<float> y{0.1f, 0.7f, 0.2f};
  ASSERT_TRUE(tap_.WriteScan(2, 1.0f, x, y, 0).ok);

  const std::vector<LatestValue> latest = tap_.Latest("Run001");
  ASSERT_EQ(latest.size(), 2u);
  EXPECT_EQ(latest[0].channel, "Pressure");
  EXPECT_EQ(latest[0].count, 2);
  EXPECT_FLOAT_EQ(latest[0].value, 62.5f);
  EXPECT_FLOAT_EQ(latest[0].time, 1.0f);
  EXPECT_TRUE(latest[1].spectral);
  EXPECT_EQ(latest[1].count, 1);
  EXPECT_FLOAT_EQ(latest[1].value, 0.7f);
  EXPECT_FLOAT_EQ(latest[1].x, 254.0f);
  EXPECT_EQ(store_->Count(), 5u) << "every call goes on to the store";
}

// Each sample writes a file of its own: a closed file's values stay for the sample's last poll,
// and go once the next file opens, so a long list does not keep one entry per sample.
TEST_F(RawTapTest, LetsGoOfAFileOnceItIsClosedAndTheNextOneOpens) {
  OpenPressure(1, "Run001");
  WritePoint(1, 0.5f, 61.0f);
  ASSERT_TRUE(tap_.Close(1, 0).ok);
  EXPECT_EQ(Names("Run001"), std::vector<std::string>{"Pressure"}) << "after the close";

  OpenPressure(2, "Run002");
  EXPECT_TRUE(Names("Run001").empty());
  EXPECT_EQ(Names("Run002"), std::vector<std::string>{"Pressure"});

  // A file still written into is kept when another one opens.
  ASSERT_TRUE(tap_.OpenFunction(3, "Run003", 190, 400).ok);
  EXPECT_EQ(Names("Run002"), std::vector<std::string>{"Pressure"});
  EXPECT_EQ(Names("Run003"), std::vector<std::string>{"(spectra)"});

  // Reopening a file that is kept adds to it and lets go of nothing.
  ASSERT_TRUE(tap_.Close(2, 0).ok);
  OpenPressure(4, "Run003");
  EXPECT_EQ(Names("Run003"), (std::vector<std::string>{"(spectra)", "Pressure"}));
  EXPECT_EQ(Names("Run002"), std::vector<std::string>{"Pressure"});

  for (int n = 5; n < 1005; ++n) {
    const std::string file = "Run" + std::to_string(n);
    OpenPressure(static_cast<platform::RawHandleId>(n), file);
    WritePoint(static_cast<platform::RawHandleId>(n), 0.5f, 60.0f);
    ASSERT_TRUE(tap_.Close(static_cast<platform::RawHandleId>(n), 0).ok);
  }
  EXPECT_TRUE(Names("Run5").empty());
  EXPECT_EQ(Names("Run1004"), std::vector<std::string>{"Pressure"});
  EXPECT_EQ(Names("Run003"), (std::vector<std::string>{"(spectra)", "Pressure"}))
      << "handle 3 is still open on it";
}

}  // namespace
}  // namespace inlet_run
