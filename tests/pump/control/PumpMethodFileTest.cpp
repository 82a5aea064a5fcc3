// A method file that loads as no method is refused before anything reaches the pump.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/host/UserInterface.h"
#include "tests/pump/control/PumpControlFixture.h"

namespace pump_test {
namespace {

// Runs LoadMethod against a missing, empty, blank or malformed method file and expects the same
// outcome each time: result 0, no SetupMethod or EnableRun call, one error report naming the file,
// and no error in the next status poll.
struct MethodFileCase {
  const char* name;
  const char* contents;  // null: no file
};

class PumpMethodFile : public PumpControlTest,
                       public ::testing::WithParamInterface<MethodFileCase> {};

TEST_P(PumpMethodFile, IsRefusedWithAnErrorReport) {
  const MethodFileCase& c = GetParam();
  // The fixture's constructor has already written a valid Gradient.met; left in place, it would be
  // loaded in the Missing case.
  std::filesystem::remove(folder_ + "/Gradient.met");
  // Tests the pointer, not the length: "" still creates an empty file, while null leaves none.
  if (c.contents) WriteFile("Gradient.met", c.contents);
  platform::host::RecordedErrorReports reports;
  // ReadyPump clears the call log after Initialise, so the counts below cover LoadMethod alone.
  ReadyPump();
  EXPECT_EQ(pump_->LoadMethod(MethodName()), 0);
  EXPECT_EQ(script_->CountOf("SetupMethod"), 0u);
  EXPECT_EQ(script_->CountOf("EnableRun"), 0u);
  ASSERT_EQ(reports.Reports().size(), 1u);
  EXPECT_EQ(reports.Reports()[0], "The method file " + MethodName() + ".met holds no method.");
  // Not a component failure: nothing is latched.
  CInletSystemStatus status;
  pump_->ReadStatus(status);
  EXPECT_EQ(status.GetError(), 0) << status.GetErrorInfo();
}

INSTANTIATE_TEST_SUITE_P(Files, PumpMethodFile,
                         ::testing::Values(MethodFileCase{"Missing", nullptr},
                                           MethodFileCase{"Empty", ""},
                                           MethodFileCase{"Blank", " \n"},
                                           MethodFileCase{"NotWellFormed", "<Method><RunTime>"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pump_test
