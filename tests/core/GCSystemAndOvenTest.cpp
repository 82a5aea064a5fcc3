/*
 * Pins down what the GC and oven base classes answer when a derived control does not override the
 * optional operations. Each minimal class implements a set of operations with a fixed 1, just
 * enough to be instantiated, and the tests then call the remaining ones through a base reference.
 * The expected answer is 1 for the communication, initialisation and generic calls, and 0 for
 * writing the experiment record.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/GCSystem.h"
#include "core/Oven.h"
#include "platform/host/GenericExpRecord.h"

namespace {

// The overrides touch none of their reference arguments, so nothing a test observes can come from
// here. A new pure virtual in CGCSystem would stop this class from compiling.
class MinimalGCSystem : public CGCSystem {
 public:
  int ReadStatus(CInletSystemStatus&) override { return 1; }
  int SwitchGC(Switch) override { return 1; }
  int LoadMethod(const std::string&) override { return 1; }
  int StartMethod() override { return 1; }
  int StartMethod(const std::string&) override { return 1; }
  int StopMethod() override { return 1; }
  int GetMethodLength(const std::string&, float&) override { return 1; }
  int GCOn() override { return 1; }
  int MethodRunning() override { return 1; }
  int PostRunning() override { return 1; }
  int NotReady(std::string&) override { return 1; }
  int Error(std::string&) override { return 1; }
};

class MinimalOven : public COven {
 public:
  int ReadStatus(CInletSystemStatus&) override { return 1; }
  int SwitchOven(Switch) override { return 1; }
  int LoadMethod(const std::string&) override { return 1; }
  int StartMethod() override { return 1; }
  int StartMethod(const std::string&) override { return 1; }
  int StopMethod() override { return 1; }
  int OvenOn() override { return 1; }
  int MethodRunning() override { return 1; }
  int PostRunning() override { return 1; }
  int NotReady(std::string&) override { return 1; }
  int Error(std::string&) override { return 1; }
};

TEST(GCSystem, OptionalOperationsGiveTheBaseAnswers) {
  MinimalGCSystem gc;
  CGCSystem& base = gc;
  CGenericExpRecord record;
  EXPECT_EQ(base.InitialiseComms(), 1);
  EXPECT_EQ(base.Initialise(), 1);
  EXPECT_EQ(base.GenericOp(7, -7), 1);
  EXPECT_EQ(base.CloseDownComms(), 1);
  EXPECT_EQ(base.WriteExpRecord(record, "GC1"), 0);
  // Goes with the 0 returned above: the base writes nothing into the record.
  EXPECT_EQ(record.Text(), "");
}

TEST(Oven, OptionalOperationsGiveTheBaseAnswers) {
  MinimalOven oven;
  COven& base = oven;
  CGenericExpRecord record;
  EXPECT_EQ(base.InitialiseComms(), 1);
  EXPECT_EQ(base.Initialise(), 1);
  // The arguments are arbitrary; the base answers 1 without this oven having to know the
  // operation.
  EXPECT_EQ(base.GenericOp(7, -7), 1);
  EXPECT_EQ(base.CloseDownComms(), 1);
  EXPECT_EQ(base.WriteExpRecord(record, "Oven"), 0);
  EXPECT_EQ(record.Text(), "");
}

}  // namespace
