/*
 * Checks the in-memory behaviour of the additional status record: its defaults, equality, merging
 * and copying. The non-const getters return references, so the tests write fields through them and
 * read them back through the same names. The comparison operators give an integer that is checked
 * against 1 or 0. The copy test relies on equality noticing each field, which the field difference
 * test establishes.
 */
#include "core/GCSystemAddtionalStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

TEST(GCSystemAddtionalStatus, DefaultsAreZeroAndEqual) {
  const CGCSystemAddtionalStatus s;
  EXPECT_EQ(s.GetPrepRun(), 0);
  EXPECT_EQ(s.GetGCOn(), 0);
  for (float value : {s.GetPressure1(), s.GetPressure2(), s.GetFlow1(), s.GetFlow2(),
                      s.GetRunTime(), s.GetCryoTO()}) {
    EXPECT_EQ(value, 0.0f);
  }
  EXPECT_EQ(s == CGCSystemAddtionalStatus(), 1);
}

TEST(GCSystemAddtionalStatus, EachFieldDifferenceMakesRecordsUnequal) {
  // One entry per field, so a field left out of operator== fails under its own name in the trace.
  const struct {
    const char* name;
    std::function<void(CGCSystemAddtionalStatus&)> apply;
  } changes[] = {
      {"prepRun", [](CGCSystemAddtionalStatus& s) { s.GetPrepRun() = 1; }},
      {"pressure1", [](CGCSystemAddtionalStatus& s) { s.GetPressure1() = 1.0000001f; }},
      {"pressure2", [](CGCSystemAddtionalStatus& s) { s.GetPressure2() = 2.0f; }},
      {"flow1", [](CGCSystemAddtionalStatus& s) { s.GetFlow1() = 3.0f; }},
      {"flow2", [](CGCSystemAddtionalStatus& s) { s.GetFlow2() = 4.0f; }},
      {"runTime", [](CGCSystemAddtionalStatus& s) { s.GetRunTime() = 5.0f; }},
      {"cryoTO", [](CGCSystemAddtionalStatus& s) { s.GetCryoTO() = 6.0f; }},
      {"gcOn", [](CGCSystemAddtionalStatus& s) { s.GetGCOn() = 1; }},
  };
  CGCSystemAddtionalStatus base;
  base.GetPressure1() = 1.0f;
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    // Starts from a fresh copy each time, so one change cannot hide the effect of the next.
    CGCSystemAddtionalStatus changed = base;
    ASSERT_EQ(changed == base, 1);
    change.apply(changed);
    EXPECT_EQ(changed == base, 0);
    EXPECT_EQ(base != changed, 1);
  }
}

TEST(GCSystemAddtionalStatus, MergeOrsFlagsAndKeepsFigures) {
  const struct {
    std::int32_t mine, theirs, merged;
  } cases[] = {{0, 0, 0}, {2, 0, 1}, {0, 2, 1}, {-1, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mine << " |= " << c.theirs);
    CGCSystemAddtionalStatus mine;
    mine.GetPrepRun() = c.mine;
    mine.GetGCOn() = c.mine;
    mine.GetPressure1() = 1.0f;
    mine.GetCryoTO() = 2.0f;
    CGCSystemAddtionalStatus theirs;
    theirs.GetPrepRun() = c.theirs;
    theirs.GetGCOn() = c.theirs;
    // Each figure differs from the one in the receiving record, including those left at zero
    // there, so any figure taken over by the merge would show.
    theirs.GetPressure1() = 10.0f;
    theirs.GetPressure2() = 11.0f;
    theirs.GetFlow1() = 12.0f;
    theirs.GetFlow2() = 13.0f;
    theirs.GetRunTime() = 14.0f;
    theirs.GetCryoTO() = 15.0f;

    CGCSystemAddtionalStatus& result = (mine |= theirs);
    // The operator must return the receiving record itself and not a copy, so that merges can be
    // chained.
    EXPECT_EQ(&result, &mine);
    EXPECT_EQ(mine.GetPrepRun(), c.merged);
    EXPECT_EQ(mine.GetGCOn(), c.merged);
    EXPECT_EQ(mine.GetPressure1(), 1.0f);
    EXPECT_EQ(mine.GetPressure2(), 0.0f);
    EXPECT_EQ(mine.GetFlow1(), 0.0f);
    EXPECT_EQ(mine.GetFlow2(), 0.0f);
    EXPECT_EQ(mine.GetRunTime(), 0.0f);
    EXPECT_EQ(mine.GetCryoTO(), 2.0f);
  }
}

TEST(GCSystemAddtionalStatus, CopiesCarryEveryField) {
  CGCSystemAddtionalStatus source;
  source.GetPrepRun() = 1;
  // The six figures are distinct, so a copy that swapped two of them would compare unequal.
  source.GetPressure1() = 1.5f;
  source.GetPressure2() = 2.5f;
  source.GetFlow1() = 3.5f;
  source.GetFlow2() = 4.5f;
  source.GetRunTime() = 5.5f;
  source.GetCryoTO() = 6.5f;
  source.GetGCOn() = 1;
  const CGCSystemAddtionalStatus constructed(source);
  CGCSystemAddtionalStatus assigned;
  assigned = source;
  EXPECT_EQ(constructed == source, 1);
  EXPECT_EQ(assigned == source, 1);
}

}  // namespace
