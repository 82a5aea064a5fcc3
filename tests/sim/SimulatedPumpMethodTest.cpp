// Reading the pump method a simulated pump is sent: what it makes of partial methods.

#include "sim/SimulatedPumpMethod.h"

#include <gtest/gtest.h>

#include "tests/sim/SimulatedPumpFixture.h"

namespace inlet_sim_test {
namespace {

using inlet_sim::ParsePumpMethod;
using inlet_sim::SimulatedPumpMethod;

// Each case pairs a method text with what ParsePumpMethod should make of it: the run time in
// minutes, the number of rows, the first row's flow and %B, and the last row's flow. Rows between
// the first and the last are only counted, so a case that needs a middle row checked needs a
// further field here.
struct PartialCase {
  const char* name;
  const char16_t* xml;
  double runTime;
  std::size_t rows;
  double initialFlow;
  double initialB;
  double lastFlow;  // the last row's flow
};

// GoogleTest finds this operator by argument-dependent lookup, so it has to stay in the namespace
// of PartialCase. Without it a failure would show the struct as raw bytes rather than by its name.
std::ostream& operator<<(std::ostream& out, const PartialCase& c) {
  return out << c.name;
}

class PartialMethodTest : public ::testing::TestWithParam<PartialCase> {};

// The row count is asserted, not just expected, before front() and back() are used, because both
// are undefined on an empty vector.
TEST_P(PartialMethodTest, MissingPartsTakeDefaults) {
  const PartialCase& c = GetParam();
  SimulatedPumpMethod method;
  ASSERT_TRUE(ParsePumpMethod(c.xml, &method));
  EXPECT_DOUBLE_EQ(method.runTimeMinutes, c.runTime);
  ASSERT_EQ(method.rows.size(), c.rows);
  EXPECT_DOUBLE_EQ(method.rows.front().conditions.flow, c.initialFlow);
  EXPECT_DOUBLE_EQ(method.rows.front().conditions.percentB, c.initialB);
  EXPECT_DOUBLE_EQ(method.rows.back().conditions.flow, c.lastFlow);
}

// Even a document with no gradient yields one row, which is then both first and last:
// "EmptyDocument" gives 10 minutes at flow 1.0 and 0 %B. A run time of 0 counts as none, so
// "RowsOutOfOrder" lasts until its last row at 5 minutes, and "7.5 min" reads as 7.5 with its unit
// ignored. The lambda at the end turns each name into part of a test name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Methods, PartialMethodTest,
    ::testing::Values(
        PartialCase{"EmptyDocument", u"<Anything/>", 10, 1, 1.0, 0, 1.0},
        // The run lasts as long as its gradient when it names no run time.
        PartialCase{"NoRunTime",
                    u"<P><GradientTable><GradientRow><Time>Initial</Time><Flow>0.5</Flow>"
                    u"</GradientRow><GradientRow><Time>3.5</Time><Flow>0.8</Flow></GradientRow>"
                    u"</GradientTable></P>",
                    3.5, 2, 0.5, 0, 0.8},
        // A row without a flow keeps the flow of the row before; one without a time is left out.
        PartialCase{"RowsWithoutFlowOrTime",
                    u"<P><RunTime>4</RunTime><GradientTable>"
                    u"<GradientRow><Time>Initial</Time><Flow>0.7</Flow>"
                    u"<CompositionB>20</CompositionB></GradientRow>"
                    u"<GradientRow><Flow>9</Flow></GradientRow>"
                    u"<GradientRow><Time>2</Time><CompositionB>60</CompositionB></GradientRow>"
                    u"</GradientTable></P>",
                    4, 2, 0.7, 20, 0.7},
        // Rows come sorted by time whatever order they are written in.
        PartialCase{"RowsOutOfOrder",
                    u"<P><GradientTable><GradientRow><Time>5</Time><Flow>2</Flow></GradientRow>"
                    u"<GradientRow><Time>Initial</Time><Flow>1</Flow></GradientRow>"
                    u"</GradientTable><RunTime>0</RunTime></P>",
                    5, 2, 1, 0, 2},
        PartialCase{"TableDeeperDown",
                    u"<Method><Pump><GradientTable><GradientRow><Time>Initial</Time>"
                    u"<Flow>1.2</Flow><CompositionB>5</CompositionB></GradientRow>"
                    u"</GradientTable></Pump><RunTime>7.5 min</RunTime></Method>",
                    7.5, 1, 1.2, 5, 1.2}),
    [](const ::testing::TestParamInfo<PartialCase>& info) { return std::string(info.param.name); });

TEST(SimulatedPumpMethodTest, TextThatIsNotXmlIsRefused) {
  SimulatedPumpMethod method;
  // 42 differs from the 10 minutes a method without a run time gets, so a parser that filled in
  // defaults before it failed would be noticed below.
  method.runTimeMinutes = 42;
  // One text is empty, one has no element at all and one closes an element that is still holding
  // an open one.
  for (const char16_t* xml : {u"", u"RunTime 5", u"<Pump><RunTime>5</Pump>"}) {
    EXPECT_FALSE(ParsePumpMethod(xml, &method)) << platform::ToUtf8(xml);
  }
  EXPECT_EQ(method.runTimeMinutes, 42) << "left unchanged";
}

// The third row repeats the time of the second, which makes a step: up to 3 minutes the values
// head for the second row, and from 3 minutes on the third row applies. That row names no %C, so
// it keeps the 30 of the row before.
TEST(SimulatedPumpMethodTest, ConditionsInterpolateBetweenRowsAndHoldOutside) {
  SimulatedPumpMethod method;
  ASSERT_TRUE(ParsePumpMethod(
      u"<P><GradientTable>"
      u"<GradientRow><Time>1</Time><Flow>1</Flow><CompositionB>0</CompositionB>"
      u"<CompositionC>10</CompositionC></GradientRow>"
      u"<GradientRow><Time>3</Time><Flow>3</Flow><CompositionB>40</CompositionB>"
      u"<CompositionC>30</CompositionC></GradientRow>"
      u"<GradientRow><Time>3</Time><Flow>1</Flow><CompositionB>0</CompositionB></GradientRow>"
      u"</GradientTable></P>",
      &method));
  // At 2.5 minutes three quarters of the way from row one to row two has passed: flow 1 + 0.75 x 2
  // = 2.5, %B 0.75 x 40 = 30 and %C 10 + 0.75 x 20 = 25.
  const struct {
    double minutes;
    double flow;
    double percentB;
    double percentC;
  } cases[] = {
      {0, 1, 0, 10},                      // before the first row: its conditions
      {2, 2, 20, 20},                     // half-way
      {2.5, 2.5, 30, 25}, {3, 1, 0, 30},  // a step at 3 minutes; C carries over
      {9, 1, 0, 30},                      // after the last row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minutes);
    const inlet_sim::PumpConditions at = method.At(c.minutes);
    EXPECT_DOUBLE_EQ(at.flow, c.flow);
    EXPECT_DOUBLE_EQ(at.percentB, c.percentB);
    EXPECT_DOUBLE_EQ(at.percentC, c.percentC);
    // %A is not stored in the rows but is what the other solvents leave: 100 - 20 - 20 = 60 at 2
    // minutes.
    EXPECT_DOUBLE_EQ(at.PercentA(), 100 - c.percentB - c.percentC);
  }
  // One row that names %C is enough to set the flag, even though the last row leaves it out.
  EXPECT_TRUE(method.hasPercentC);
  EXPECT_FALSE(method.hasPercentD);
}

TEST_F(SimulatedPumpTest, MethodWithoutGradientRunsAtDefaults) {
  CreatePump();
  LoadAndTrigger(u"<SomePump><CFO/></SomePump>");
  const StatusFigures status = Status();
  EXPECT_EQ(status.state, kStateRunning);
  EXPECT_NEAR(status.flow, inlet_sim::kDefaultFlow, 1e-4);
  EXPECT_EQ(status.percentB, 0);
  EXPECT_EQ(status.percentA, 100);
  std::u16string report;
  ASSERT_EQ(pump_->PrintMethod(u"", u"", 4, &report), S_OK);
  EXPECT_NE(report.find(u"Run time: 10.00 min"), std::u16string::npos);
  EXPECT_NE(report.find(u"Initial valves: not given"), std::u16string::npos);
  // Text that is no method gets E_INVALIDARG even during a run, where a readable method gets
  // E_UNEXPECTED. Either way the run goes on.
  EXPECT_EQ(pump_->SetupMethod(u"not a method", 0, 0, u""), E_INVALIDARG);
  EXPECT_EQ(State(), kStateRunning);
}

}  // namespace
}  // namespace inlet_sim_test
