// A method file that loads as no method is refused before anything reaches the autosampler.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/host/UserInterface.h"
#include "tests/autosampler/control/AutosamplerControlFixture.h"

namespace autosampler_test {
namespace {

// One row per way a file can fail to yield a method; the name becomes the test's suffix.
struct MethodFileCase {
  const char* name;
  const char* contents;  // null: no file
};

class AutosamplerMethodFile : public AutosamplerControlTest,
                              public ::testing::WithParamInterface<MethodFileCase> {};

TEST_P(AutosamplerMethodFile, IsRefusedWithAnErrorReport) {
  const MethodFileCase& c = GetParam();
  // The fixture's constructor has already written a valid Inject.met, which the Missing case would
  // otherwise load.
  std::filesystem::remove(dir_.Path("Inject.met"));
  if (c.contents) dir_.Write("Inject.met", c.contents);
  platform::host::RecordedErrorReports reports;
  ReadySampler();
  EXPECT_EQ(sampler_->LoadMethod("Inject"), 0);
  // ReadySampler cleared the call log, so these counts cover the load alone.
  EXPECT_EQ(script_->CountOf("SetupMethod"), 0u);
  EXPECT_EQ(script_->CountOf("GetChannels"), 0u);
  ASSERT_EQ(reports.Reports().size(), 1u);
  EXPECT_NE(reports.Reports()[0].find("Inject.met holds no method."), std::string::npos)
      << reports.Reports()[0];
  // Not a component failure: nothing is latched.
  CInletSystemStatus status;
  EXPECT_EQ(sampler_->ReadStatus(status), 1);
  EXPECT_EQ(status.GetError(), 0) << status.GetErrorInfo();
}

// Blank has white space only, so a check for zero length would let it through; NotWellFormed
// leaves both its elements open.
INSTANTIATE_TEST_SUITE_P(Files, AutosamplerMethodFile,
                         ::testing::Values(MethodFileCase{"Missing", nullptr},
                                           MethodFileCase{"Empty", ""},
                                           MethodFileCase{"Blank", " \n"},
                                           MethodFileCase{"NotWellFormed", "<Method><Inject>"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace autosampler_test
