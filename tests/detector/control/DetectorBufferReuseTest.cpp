// The data thread reuses one packet buffer: what an answer leaves unwritten must read zero, never
// the bytes of an earlier, longer answer or of a failed one.

#include <gtest/gtest.h>

#include <vector>

#include "detector/ZeroedBuffer.h"
#include "tests/detector/control/DetectorControlFixture.h"

namespace detector_test {
namespace {

TEST(ZeroedBufferTest, ClearZeroesEveryByteWrittenAnywhere) {
  ZeroedBuffer buffer(1000000);
  ASSERT_EQ(buffer.size(), 1000000u);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < buffer.size(); i += 4093) buffer.data()[i] = 0xa5;
    buffer.data()[0] = 1;
    buffer.data()[buffer.size() - 1] = 2;
    // The length told only picks the way to clear; both give the same zeros.
    buffer.Clear(round == 1 ? buffer.size() : 0);
    for (std::size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer.data()[i], 0) << i;
  }
}

struct ReuseCase {
  const char* name;
  std::vector<inlet_test::DataResult> answers;  // after the header
  std::vector<float> values;
};

class DetectorBufferReuse : public DetectorControlTest,
                            public ::testing::WithParamInterface<ReuseCase> {
 protected:
  DetectorBufferReuse() { AcquireSample(); }
};

TEST_P(DetectorBufferReuse, UnwrittenBytesReadZero) {
  ReadyDetector();
  script_->GetData.Push({S_OK, AnalogHeader()});
  for (const auto& answer : GetParam().answers) script_->GetData.Push(answer);
  StartAcquisition({Analog(4, "UV", 10, 1, "mAU")});
  WaitForPackets(1);
  {
    platform::ScopedClockSpeed realSpeed(1.0);
    EXPECT_EQ(detector_->TerminateDataAcquisition(), 1);
  }
  std::vector<float> values;
  for (const auto& write : RawOps(Kind::kWriteChannelPoints))
    values.insert(values.end(), write.y.begin(), write.y.end());
  EXPECT_EQ(values, GetParam().values);
}

const std::vector<float> kLong = {1, 2, 3, 4, 5, 6};

INSTANTIATE_TEST_SUITE_P(
    Answers, DetectorBufferReuse,
    ::testing::Values(
        ReuseCase{"ShortAnswerClaimingMore",
                  {{S_OK, Floats(kLong)}, {S_OK, Floats({7, 8}), 6 * 4}},
                  {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}},
        ReuseCase{"AnswerAfterAFailedOneThatWrote",
                  {{S_OK, Floats({1})}, {E_FAIL, Floats(kLong)}, {S_OK, Floats({9}), 3 * 4}},
                  {1, 9, 0, 0}},
        ReuseCase{"AnswerAfterOneThatWroteMoreThanItReported",
                  {{S_OK, Floats(kLong), 2 * 4}, {S_OK, Floats({9}), 4 * 4}},
                  {1, 2, 9, 0, 0, 0}},
        ReuseCase{"EmptyAnswerClaimingData",
                  {{S_OK, Floats(kLong)}, {S_OK, {}, 2 * 4}},
                  {1, 2, 3, 4, 5, 6, 0, 0}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace detector_test
