/*
 * Checks the inlet status record: defaults, equality, the merge operator, its bounded text fields
 * and copying. A shared list of single-field changes drives the equality test one change at a
 * time, and is applied as a whole to build a fully altered record for the merge and copy tests.
 * Texts are checked both through their getters and in the raw 512-byte buffers, because leftover
 * bytes after the terminator are invisible to a getter. Merging treats condition flags, the error
 * code and the remaining fields by three different rules, each with its own test.
 */
#include "core/InletSystemStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Mutator = std::function<void(CInletSystemStatus&)>;

struct NamedMutator {
  const char* name;
  Mutator apply;
};

// One change per field; each must make a record differ from an unchanged one.
std::vector<NamedMutator> EveryFieldChange() {
  // The list is used on a BaseRecord as well as on a default record, so a value must differ from
  // both. A field added to the record needs an entry here, or the equality and merge tests will
  // not notice it.
  return {
      {"running", [](CInletSystemStatus& s) { s.GetRunning() = 1; }},
      {"postRunning", [](CInletSystemStatus& s) { s.GetPostRunning() = 1; }},
      {"notReady", [](CInletSystemStatus& s) { s.GetNotReady() = 2; }},
      {"error", [](CInletSystemStatus& s) { s.GetError() = 2; }},
      {"notReadyInfo", [](CInletSystemStatus& s) { s.SetNotReadyInfo("Equilibrating"); }},
      {"errorInfo", [](CInletSystemStatus& s) { s.SetErrorInfo("Leak"); }},
      {"statusInfo", [](CInletSystemStatus& s) { s.SetStatusInfo("Idle"); }},
      {"statusInfoCase", [](CInletSystemStatus& s) { s.SetStatusInfo("running"); }},
      {"stopText", [](CInletSystemStatus& s) { s.SetStopText("User stop"); }},
      {"time", [](CInletSystemStatus& s) { s.GetTime() = 0.5f; }},
      {"washOn", [](CInletSystemStatus& s) { s.GetWashOn() = 1; }},
      {"injecting", [](CInletSystemStatus& s) { s.GetInjecting() = 1; }},
      {"sampleTemperature", [](CInletSystemStatus& s) { s.SampleTemperature() = 4.0f; }},
      {"flow", [](CInletSystemStatus& s) { s.GetFlow() = 1.0000001f; }},
      {"percentA", [](CInletSystemStatus& s) { s.GetPercentA() = 99.0f; }},
      {"percentB", [](CInletSystemStatus& s) { s.GetPercentB() = 1.0f; }},
      {"percentC", [](CInletSystemStatus& s) { s.GetPercentC() = 1.0f; }},
      {"percentD", [](CInletSystemStatus& s) { s.GetPercentD() = 1.0f; }},
      {"highPressure", [](CInletSystemStatus& s) { s.GetHighPressure() = 120.0f; }},
      {"lowPressure", [](CInletSystemStatus& s) { s.GetLowPressure() = 3.0f; }},
      {"pumpOn", [](CInletSystemStatus& s) { s.GetPumpOn() = 1; }},
      {"lamp", [](CInletSystemStatus& s) { s.GetLamp() = 1; }},
      {"dadScan", [](CInletSystemStatus& s) { s.GetDadScan() = 7; }},
      {"dadAcquiring", [](CInletSystemStatus& s) { s.DADAcquiring() = 1; }},
      {"temperatureLeft", [](CInletSystemStatus& s) { s.GetTemperatureLeft() = 40.0f; }},
      {"temperatureRight", [](CInletSystemStatus& s) { s.GetTemperatureRight() = 41.0f; }},
  };
}

// Flow and status text are set to suit two of the changes: 1.0000001 is the next float after 1.0,
// and "running" differs from "Running" by case alone. Both must still count as differences.
CInletSystemStatus BaseRecord() {
  CInletSystemStatus s;
  s.GetFlow() = 1.0f;
  s.SetStatusInfo("Running");
  return s;
}

TEST(InletSystemStatus, DefaultsArePercentAHundredAndEverythingElseZero) {
  const CInletSystemStatus s;
  // Percent A starts at 100 while B, C and D start at 0, so a default composition adds up to 100.
  EXPECT_EQ(s.GetPercentA(), 100.0f);
  for (float value : {s.GetTime(), s.SampleTemperature(), s.GetFlow(), s.GetPercentB(),
                      s.GetPercentC(), s.GetPercentD(), s.GetHighPressure(), s.GetLowPressure(),
                      s.GetTemperatureLeft(), s.GetTemperatureRight()}) {
    EXPECT_EQ(value, 0.0f);
  }
  for (std::int32_t value :
       {s.GetRunning(), s.GetPostRunning(), s.GetNotReady(), s.GetError(), s.GetWashOn(),
        s.GetInjecting(), s.GetPumpOn(), s.GetLamp(), s.GetDadScan(), s.DADAcquiring()}) {
    EXPECT_EQ(value, 0);
  }
  for (const std::string& text :
       {s.GetNotReadyInfo(), s.GetErrorInfo(), s.GetStatusInfo(), s.GetStopText()}) {
    EXPECT_EQ(text, "");
  }
  const auto& raw = s.Raw();
  for (const char* buffer : {raw.notReadyInfo, raw.errorInfo, raw.statusInfo, raw.stopText}) {
    // Compares all 512 bytes, since an empty string from the getter would prove no more than that
    // the first byte is zero.
    EXPECT_EQ(std::memcmp(buffer, std::string(512, '\0').data(), 512), 0);
  }
  EXPECT_EQ(s == CInletSystemStatus(), 1);
  EXPECT_EQ(s != CInletSystemStatus(), 0);
}

TEST(InletSystemStatus, EachFieldDifferenceMakesRecordsUnequal) {
  for (const NamedMutator& change : EveryFieldChange()) {
    SCOPED_TRACE(change.name);
    const CInletSystemStatus base = BaseRecord();
    CInletSystemStatus changed = base;
    ASSERT_EQ(changed == base, 1);
    change.apply(changed);
    EXPECT_EQ(changed == base, 0);
    // Equality is tried from both sides, so a comparison that depends on which record is on the
    // left would fail.
    EXPECT_EQ(base == changed, 0);
    EXPECT_EQ(changed != base, 1);
  }
}

// A flag merge table row: this record's value, the other's, the merged result.
struct MergeCase {
  std::int32_t mine;
  std::int32_t theirs;
  std::int32_t merged;
};

TEST(InletSystemStatus, MergeOrsConditionFlagsToZeroOrOne) {
  // Any non-zero value counts as set and the result is normalised: 0 with 7 gives 1, and -1 with 0
  // gives 1. A bitwise OR would leave 7 and -1.
  const MergeCase cases[] = {{0, 0, 0}, {2, 0, 1}, {0, 2, 1}, {1, 1, 1}, {-1, 0, 1}, {0, 7, 1}};
  const struct {
    const char* name;
    // Returns a reference so that one accessor serves for both setting and reading. The lambdas
    // must spell out their return type, because a deduced one would drop the reference and return
    // a copy.
    std::function<std::int32_t&(CInletSystemStatus&)> field;
  } flags[] = {
      {"DADAcquiring", [](CInletSystemStatus& s) -> std::int32_t& { return s.DADAcquiring(); }},
      {"Injecting", [](CInletSystemStatus& s) -> std::int32_t& { return s.GetInjecting(); }},
      {"Lamp", [](CInletSystemStatus& s) -> std::int32_t& { return s.GetLamp(); }},
      {"NotReady", [](CInletSystemStatus& s) -> std::int32_t& { return s.GetNotReady(); }},
      {"PostRunning", [](CInletSystemStatus& s) -> std::int32_t& { return s.GetPostRunning(); }},
      {"PumpOn", [](CInletSystemStatus& s) -> std::int32_t& { return s.GetPumpOn(); }},
      {"Running", [](CInletSystemStatus& s) -> std::int32_t& { return s.GetRunning(); }},
      {"WashOn", [](CInletSystemStatus& s) -> std::int32_t& { return s.GetWashOn(); }},
  };
  for (const auto& flag : flags) {
    for (const MergeCase& c : cases) {
      SCOPED_TRACE(testing::Message() << flag.name << " " << c.mine << " |= " << c.theirs);
      CInletSystemStatus mine;
      CInletSystemStatus theirs;
      flag.field(mine) = c.mine;
      flag.field(theirs) = c.theirs;
      CInletSystemStatus& result = (mine |= theirs);
      // Checks for the same object by address, which rules out returning a merged copy.
      EXPECT_EQ(&result, &mine);
      EXPECT_EQ(flag.field(mine), c.merged);
      // The other record is an input and has to keep its raw value, not the normalised one.
      EXPECT_EQ(flag.field(theirs), c.theirs);
    }
  }
}

TEST(InletSystemStatus, MergeErrorFollowsItsPrecedence) {
  // Read from the table, 0 wins over 2, 1 wins over both -1 and 2, and -1 wins over 2, whichever
  // side holds it. With none of these present this record's value stays: 3 with 2 gives 3, and 2
  // with 3 gives 2. The flag rule would turn 2 with 0 into 1, so error cannot share it.
  const MergeCase cases[] = {
      {2, 0, 0},   {0, 2, 0},   {0, 0, 0},    {-1, 1, 1}, {1, -1, 1}, {1, 2, 1}, {2, 1, 1},
      {2, -1, -1}, {-1, 2, -1}, {-1, -1, -1}, {2, 2, 2},  {3, 2, 3},  {2, 3, 2},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mine << " |= " << c.theirs);
    CInletSystemStatus mine;
    CInletSystemStatus theirs;
    mine.GetError() = c.mine;
    theirs.GetError() = c.theirs;
    mine |= theirs;
    EXPECT_EQ(mine.GetError(), c.merged);
  }
}

TEST(InletSystemStatus, MergeKeepsEveryOtherFieldOfThisRecord) {
  CInletSystemStatus mine = BaseRecord();
  mine.GetTime() = 1.5f;
  mine.GetDadScan() = 3;
  mine.GetPercentA() = 60.0f;
  mine.GetPercentB() = 40.0f;
  mine.SetErrorInfo("mine");
  // Taken before the merge, so the expected record is built from this record's own values and not
  // from anything the merge produced.
  const CInletSystemStatus before = mine;

  CInletSystemStatus theirs;
  // Applying the whole list gives the other record a foreign value in each listed field, so
  // anything wrongly copied by the merge shows up in the final comparison.
  for (const NamedMutator& change : EveryFieldChange()) {
    change.apply(theirs);
  }
  theirs.GetError() = 0;  // keep the error merge out of this comparison
  mine.GetError() = 0;
  CInletSystemStatus expected = before;
  expected.GetError() = 0;

  mine |= theirs;

  // Only the condition flags take the other record's conditions.
  using Flag = std::int32_t& (CInletSystemStatus::*)();
  // The getters are overloaded on const; the Flag type selects the overload that returns a
  // writable reference. All eight flags are zero in this record and non-zero in the other, so each
  // is expected to become exactly 1, even not-ready, which the other record holds as 2.
  const Flag conditionFlags[] = {
      &CInletSystemStatus::GetRunning,   &CInletSystemStatus::GetPostRunning,
      &CInletSystemStatus::GetNotReady,  &CInletSystemStatus::GetWashOn,
      &CInletSystemStatus::GetInjecting, &CInletSystemStatus::GetPumpOn,
      &CInletSystemStatus::GetLamp,      &CInletSystemStatus::DADAcquiring};
  for (Flag flag : conditionFlags) {
    (expected.*flag)() = 1;
  }
  EXPECT_EQ(mine == expected, 1);
  EXPECT_EQ(mine.GetDadScan(), 3);
  EXPECT_EQ(mine.GetErrorInfo(), "mine");
}

// The scan number is not a condition, so the merge leaves it at 0 here against 1 in the other
// record.
TEST(InletSystemStatus, RecordsDifferingOnlyInDadScanStayUnequalAfterMerge) {
  CInletSystemStatus a;
  CInletSystemStatus b;
  b.GetDadScan() = 1;
  a |= b;
  EXPECT_EQ(a == b, 0);
}

// A text field's setter and getter.
struct TextField {
  const char* name;
  void (CInletSystemStatus::*set)(const std::string&);
  std::string (CInletSystemStatus::*get)() const;
  // Gives access to the raw storage, which is needed to see the bytes behind the terminator.
  const char* (*buffer)(const CInletSystemStatus&);
};

const TextField kTextFields[] = {
    {"NotReadyInfo", &CInletSystemStatus::SetNotReadyInfo, &CInletSystemStatus::GetNotReadyInfo,
     [](const CInletSystemStatus& s) -> const char* { return s.Raw().notReadyInfo; }},
    {"ErrorInfo", &CInletSystemStatus::SetErrorInfo, &CInletSystemStatus::GetErrorInfo,
     [](const CInletSystemStatus& s) -> const char* { return s.Raw().errorInfo; }},
    {"StatusInfo", &CInletSystemStatus::SetStatusInfo, &CInletSystemStatus::GetStatusInfo,
     [](const CInletSystemStatus& s) -> const char* { return s.Raw().statusInfo; }},
    {"StopText", &CInletSystemStatus::SetStopText, &CInletSystemStatus::GetStopText,
     [](const CInletSystemStatus& s) -> const char* { return s.Raw().stopText; }},
};

// The buffer holds text, then zeros to its end.
void ExpectBufferHolds(const char* buffer, const std::string& text) {
  // At most 511 characters fit, as the last of the 512 bytes is reserved for the terminator. A
  // failed ASSERT leaves this helper but not the calling test.
  ASSERT_LE(text.size(), 511u);
  EXPECT_EQ(std::string(buffer, text.size()), text);
  for (std::size_t i = text.size(); i < 512; ++i) {
    ASSERT_EQ(buffer[i], '\0') << "byte " << i;
  }
}

TEST(InletSystemStatus, TextsAreCutTo511CharactersAndStayTerminated) {
  const struct {
    std::size_t length;
    // The lengths straddle the limit: 511 is kept whole, while 512 and 513 both lose their tail
    // and end up as 511.
    std::size_t stored;
  } cases[] = {{0, 0}, {1, 1}, {510, 510}, {511, 511}, {512, 511}, {513, 511}, {4000, 511}};
  for (const TextField& field : kTextFields) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << field.name << " length " << c.length);
      std::string text;
      for (std::size_t i = 0; i < c.length; ++i) {
        // A repeating alphabet rather than one letter, so that text taken from the wrong offset
        // does not match.
        text += static_cast<char>('a' + i % 26);
      }
      CInletSystemStatus s;
      (s.*field.set)(text);
      EXPECT_EQ((s.*field.get)(), text.substr(0, c.stored));
      ExpectBufferHolds(field.buffer(s), text.substr(0, c.stored));
    }
  }
}

TEST(InletSystemStatus, ShorterTextClearsTheRestOfTheBuffer) {
  for (const TextField& field : kTextFields) {
    SCOPED_TRACE(field.name);
    // The first text fills the buffer up to its limit, so writing "ok" with just a terminator
    // would leave x characters from byte 3 onwards.
    CInletSystemStatus s;
    (s.*field.set)(std::string(600, 'x'));
    (s.*field.set)("ok");
    EXPECT_EQ((s.*field.get)(), "ok");
    ExpectBufferHolds(field.buffer(s), "ok");
  }
}

TEST(InletSystemStatus, CopiesAreByteIdentical) {
  CInletSystemStatus source = BaseRecord();
  for (const NamedMutator& change : EveryFieldChange()) {
    change.apply(source);
  }
  // A long text followed by a short one gives the source a history of leftovers, so its buffers
  // must already be cleared for the byte comparison to mean anything.
  for (const TextField& field : kTextFields) {
    (source.*field.set)(std::string(600, 'L'));
    (source.*field.set)(field.name);
  }

  const CInletSystemStatus constructed(source);
  CInletSystemStatus assigned;
  // Fills the target so that an assignment which stopped at the source's terminator would leave T
  // characters behind. Equality of the visible texts could miss that, but the memory comparison
  // below does not.
  for (const TextField& field : kTextFields) {
    (assigned.*field.set)(std::string(511, 'T'));  // longer than the source's texts
  }
  CInletSystemStatus& result = (assigned = source);
  EXPECT_EQ(&result, &assigned);

  const CInletSystemStatus* copies[] = {&constructed, &assigned};
  for (const CInletSystemStatus* copy : copies) {
    EXPECT_EQ(std::memcmp(&copy->Raw(), &source.Raw(), sizeof(CInletSystemStatus::Fields)), 0);
    EXPECT_EQ(*copy == source, 1);
  }
}

TEST(InletSystemStatus, AssigningARecordToItselfKeepsIt) {
  CInletSystemStatus s = BaseRecord();
  s.SetErrorInfo("Leak detected");
  s.GetFlow() = 2.5f;
  const CInletSystemStatus before = s;
  // Assigning through a reference makes it a self-assignment without naming the same variable on
  // both sides. An assignment that cleared its target before copying would lose the texts here.
  CInletSystemStatus& alias = s;
  s = alias;
  EXPECT_EQ(std::memcmp(&s.Raw(), &before.Raw(), sizeof(CInletSystemStatus::Fields)), 0);
  EXPECT_EQ(s.GetErrorInfo(), "Leak detected");
}

}  // namespace
