// A method file that loads as no method is refused before anything reaches the detector.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/detector/control/DetectorControlFixture.h"

namespace detector_test {
namespace {

struct MethodFileCase {
  const char* name;
  const char* contents;  // null: no file
};

class DetectorMethodFile : public DetectorControlTest,
                           public ::testing::WithParamInterface<MethodFileCase> {};

TEST_P(DetectorMethodFile, IsRefusedWithAnErrorReport) {
  const MethodFileCase& c = GetParam();
  std::filesystem::remove(dir_.Path("Uv.met"));
  if (c.contents) dir_.Write("Uv.met", c.contents);
  ReadyDetector();
  EXPECT_EQ(detector_->LoadMethod(MethodName()), 0);
  EXPECT_EQ(script_->CountOf("SetupMethod"), 0u);
  EXPECT_EQ(script_->CountOf("GetChannels"), 0u);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0], "The method file " + MethodName() + ".met holds no method.");
  // Not a component failure: nothing is latched.
  const CInletSystemStatus status = PollState(kStateIdle);
  EXPECT_EQ(status.GetError(), 0) << status.GetErrorInfo();
}

INSTANTIATE_TEST_SUITE_P(Files, DetectorMethodFile,
                         ::testing::Values(MethodFileCase{"Missing", nullptr},
                                           MethodFileCase{"Empty", ""},
                                           MethodFileCase{"Blank", " \n"},
                                           MethodFileCase{"NotWellFormed", "<Method><Wave>"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace detector_test
