/*
 * Checks the pump base class: the answers of its optional operations, its stop-on-exit setting and
 * the XML it formats for the solvent monitor. A minimal derived pump supplies the other operations
 * with constant results, and the tests call through a CPump reference. The XML tests build the
 * expected document from small helpers and compare it as a whole string, so element order and
 * number format are part of what is fixed.
 */
#include "core/Pump.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/host/GenericExpRecord.h"

namespace {

// Supplies only what a pump control must; everything else is the base's.
class MinimalPump : public CPump {
 public:
  int ReadStatus(CInletSystemStatus&) override { return 1; }
  int SwitchPump(Switch) override { return 1; }
  int StartMethod() override { return 1; }
  int StartMethod(const std::string&) override { return 1; }
  int StopMethod() override { return 1; }
  int GetMethodLength(const std::string&, float&) override { return 1; }
  int PumpOn() override { return 1; }
  int MethodRunning() override { return 1; }
  int PostRunning() override { return 1; }
  int NotReady(std::string&) override { return 1; }
  int Error(std::string&) override { return 1; }
};

TEST(Pump, OptionalOperationsGiveTheBaseAnswers) {
  CGenericExpRecord record;
  // Each call is wrapped in a function taking CPump&, so calls with different signatures share one
  // table. The base answers 1 for most of these, but 0 for the remote start and both forms of
  // WriteExpRecord.
  const struct {
    const char* name;
    std::function<int(CPump&)> call;
    int expected;
  } cases[] = {
      {"InitialiseComms", [](CPump& p) { return p.InitialiseComms(); }, 1},
      {"Initialise", [](CPump& p) { return p.Initialise(); }, 1},
      {"GenericOp", [](CPump& p) { return p.GenericOp(0xFFFFFFFFu, -1); }, 1},
      {"LoadMethod(name, extra)", [](CPump& p) { return p.LoadMethod("m", "x"); }, 1},
      {"LoadMethod(name)", [](CPump& p) { return p.LoadMethod("m"); }, 1},
      {"SendRemoteStart", [](CPump& p) { return p.SendRemoteStart(); }, 0},
      {"CloseDownComms", [](CPump& p) { return p.CloseDownComms(); }, 1},
      {"WriteExpRecord(4)",
       [&record](CPump& p) { return p.WriteExpRecord(record, "m", "hplc", eRunType0); }, 0},
      {"WriteExpRecord(2)", [&record](CPump& p) { return p.WriteExpRecord(record, "m"); }, 0},
  };
  MinimalPump pump;
  // Calls go through the base type because overloads declared in a derived class, such as
  // StartMethod, hide base overloads of the same name.
  CPump& base = pump;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(base), c.expected);
  }
  base.InitialiseRawDataManager(nullptr);
  // Checked after the whole table has run, so it covers both WriteExpRecord forms: neither may add
  // text.
  EXPECT_EQ(record.Text(), "");
}

TEST(Pump, StopOnExitStartsAtZeroAndIsWritable) {
  MinimalPump pump;
  CPump& base = pump;
  EXPECT_EQ(base.PumpStopOnExit(), 0);
  // The accessor returns a reference to the stored setting, so assigning to the call changes the
  // pump itself.
  base.PumpStopOnExit() = 1;
  EXPECT_EQ(base.PumpStopOnExit(), 1);
}

std::string Input(const char* name, const char* composition) {
  return std::string("<connectionPoint><name>") + name + "</name><type>Input</type><composition>" +
         composition + "</composition></connectionPoint>";
}

// The output's composition is a fixed 100 and is not the sum of the inputs; the second XML test
// uses inputs that add up to 97.75 and still expects 100.
const char kOutput[] =
    "<connectionPoint><name>Output</name><type>Output</type><composition>100</composition>"
    "</connectionPoint>";

TEST(Pump, SolventMonitorUpdateOfADefaultRecord) {
  MinimalPump pump;
  CInletSystemStatus status;
  // Starts non-empty to show that the formatter replaces the text and does not append to it.
  std::string out = "left over from an earlier poll";
  EXPECT_TRUE(static_cast<CPump&>(pump).FormatSolventMonitorUpdate(status, out, "Pump"));
  // Inputs are written negated, so the default 100 for A becomes -100.000000. Negating a
  // floating-point zero gives negative zero, which prints as -0.000000; writing 0 - x instead
  // would lose that sign and change the text.
  EXPECT_EQ(out, "<solventMonitorModel><pump><name>Pump</name><flowRate>0.000000</flowRate>" +
                     Input("A", "-100.000000") + Input("B", "-0.000000") + Input("C", "-0.000000") +
                     Input("D", "-0.000000") + kOutput + "</pump></solventMonitorModel>");
}

TEST(Pump, SolventMonitorUpdateNegatesEachComposition) {
  MinimalPump pump;
  CInletSystemStatus status;
  status.GetFlow() = 0.75f;
  status.GetPercentA() = 12.5f;
  status.GetPercentB() = 37.5f;
  status.GetPercentC() = 50.0f;
  // An already negative value comes out positive, 2.250000, so the sign is flipped and not merely
  // forced to minus. The flow rate keeps its sign.
  status.GetPercentD() = -2.25f;
  std::string out;
  EXPECT_TRUE(static_cast<CPump&>(pump).FormatSolventMonitorUpdate(status, out, "LC Pump 2"));
  EXPECT_EQ(out, "<solventMonitorModel><pump><name>LC Pump 2</name><flowRate>0.750000</flowRate>" +
                     Input("A", "-12.500000") + Input("B", "-37.500000") +
                     Input("C", "-50.000000") + Input("D", "2.250000") + kOutput +
                     "</pump></solventMonitorModel>");
}

}  // namespace
