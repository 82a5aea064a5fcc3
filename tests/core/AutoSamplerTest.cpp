/*
 * Pins down what CAutoSampler answers for operations a control need not supply, and which of its
 * overloads pass a call on to another. Stub controls record the arguments that arrive and return
 * results the tests set. Calls are mostly made through a CAutoSampler reference, so that they
 * start at the base overload and reach the stub by virtual dispatch. The last tests cover the
 * injection volume report, the state set by construction and the record that collects report
 * texts.
 */
#include "core/AutoSampler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host/GenericExpRecord.h"
#include "platform/host/InletUtilities.h"

namespace {

// Supplies only what an autosampler control must, and records what reaches it.
class MinimalAutoSampler : public CAutoSampler {
 public:
  int ReadStatus(CInletSystemStatus&) override { return 1; }
  // Overriding one overload hides the others of the same name in C++, so the using declaration
  // after it keeps the two-argument form callable on the stub.
  int LoadMethod(const std::string& name) override {
    loaded.push_back(name);
    return loadResult;
  }
  using CAutoSampler::LoadMethod;
  int StartMethod() override { return 1; }
  int StartMethod(const std::string&) override { return 1; }
  using CAutoSampler::StartMethod;
  int StopMethod() override { return 1; }
  int WriteExpRecord(CGenericExpRecord& record, const std::string& name) override {
    // The name goes into the text so that a test can tell both that this form ran and which name
    // it received.
    record.AppendText(("report of " + name).c_str());
    return writeResult;
  }
  using CAutoSampler::WriteExpRecord;
  int Injecting() override { return 1; }
  int MethodRunning() override { return 1; }
  int PostRunning() override { return 1; }
  int NotReady(std::string&) override { return 1; }
  int Error(std::string&) override { return 1; }

  std::vector<std::string> loaded;
  // Settable, so that tests can try 0 and 1 and tell a result that was passed on from a constant
  // one.
  int loadResult = 1;
  int writeResult = 1;
};

// Overrides the three-argument StartMethod only.
class InjectingAutoSampler : public MinimalAutoSampler {
 public:
  using MinimalAutoSampler::StartMethod;
  // Keeps the three arguments apart so that a mix-up in forwarding would show.
  int StartMethod(const std::string& name, const std::string& position, float volume) override {
    startedName = name;
    startedPosition = position;
    startedVolume = volume;
    return startResult;
  }

  std::string startedName;
  std::string startedPosition;
  float startedVolume = 0.0f;
  int startResult = 1;
};

// The form taking params answers 0 here because it ends in the three-argument form, which this
// stub leaves to the base.
TEST(AutoSampler, OptionalOperationsGiveTheBaseAnswers) {
  const struct {
    const char* name;
    std::function<int(CAutoSampler&)> call;
    int expected;
  } cases[] = {
      {"InitialiseComms", [](CAutoSampler& a) { return a.InitialiseComms(); }, 1},
      {"Initialise", [](CAutoSampler& a) { return a.Initialise(); }, 1},
      {"GenericOp", [](CAutoSampler& a) { return a.GenericOp(3, 4); }, 1},
      {"StartMethod(name, position, volume)",
       [](CAutoSampler& a) { return a.StartMethod("m", "1:A1", 5.0f); }, 0},
      {"StartMethod(name, params)",
       [](CAutoSampler& a) {
         return a.StartMethod("m", CAutoSampler::StartMethodParams{"2", 1});
       },
       0},
      {"SwitchWash", [](CAutoSampler& a) { return a.SwitchWash(On); }, 0},
      {"ResetInjector", [](CAutoSampler& a) { return a.ResetInjector(); }, 0},
      {"CloseDownComms", [](CAutoSampler& a) { return a.CloseDownComms(); }, 1},
      {"Inject", [](CAutoSampler& a) { return a.Inject(); }, 1},
      {"WaitingToInject", [](CAutoSampler& a) { return a.WaitingToInject(); }, 1},
  };
  MinimalAutoSampler sampler;
  CAutoSampler& base = sampler;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(base), c.expected);
  }
  // There is no result to compare; the call just has to return when given null.
  base.InitialiseRawDataManager(nullptr);
}

TEST(AutoSampler, TwoArgumentWriteExpRecordOfTheBasePrintsNothing) {
  MinimalAutoSampler sampler;
  CGenericExpRecord record;
  // The qualified name switches off virtual dispatch, so the base body runs although the stub
  // overrides it.
  EXPECT_EQ(sampler.CAutoSampler::WriteExpRecord(record, "m"), 0);
  EXPECT_EQ(record.Text(), "");
}

TEST(AutoSampler, LoadMethodWithExtraTextReachesTheOneArgumentForm) {
  for (int result : {0, 1}) {
    MinimalAutoSampler sampler;
    sampler.loadResult = result;
    // The second text is dropped on the way: only "Method1" is recorded, once.
    EXPECT_EQ(static_cast<CAutoSampler&>(sampler).LoadMethod("Method1", "ignored"), result);
    EXPECT_EQ(sampler.loaded, std::vector<std::string>{"Method1"});
  }
}

TEST(AutoSampler, StartMethodWithParamsReachesTheThreeArgumentForm) {
  for (int result : {0, 1}) {
    InjectingAutoSampler sampler;
    sampler.startResult = result;
    // The first field arrives as the position and the second as the volume. 12.5 is exact in
    // binary, so comparing floats for equality is sound.
    const CAutoSampler::StartMethodParams params{"Plate1:B7", 12.5f};
    EXPECT_EQ(static_cast<CAutoSampler&>(sampler).StartMethod("Inj", params), result);
    EXPECT_EQ(sampler.startedName, "Inj");
    EXPECT_EQ(sampler.startedPosition, "Plate1:B7");
    EXPECT_EQ(sampler.startedVolume, 12.5f);
  }
}

TEST(AutoSampler, FourArgumentWriteExpRecordReachesTheTwoArgumentForm) {
  for (int result : {0, 1}) {
    MinimalAutoSampler sampler;
    sampler.writeResult = result;
    CGenericExpRecord record;
    // The extra text must be a named string, and the check after the call shows that forwarding
    // leaves it unchanged.
    std::string extra = "hplc";
    EXPECT_EQ(static_cast<CAutoSampler&>(sampler).WriteExpRecord(record, "M", extra, eRunType2),
              result);
    EXPECT_EQ(record.Text(), "report of M");
    EXPECT_EQ(extra, "hplc");
  }
}

// The volume is printed with two decimals: the float nearest 12.345 lies slightly above it, so it
// rounds to 12.35. The entry made beforehand stays first, which shows that the report appends.
TEST(AutoSampler, WriteInjectionVolumeAppendsTheThreeTextsInOrder) {
  MinimalAutoSampler sampler;
  CGenericExpRecord record;
  record.AppendText("Method\n");
  static_cast<CAutoSampler&>(sampler).WriteInjectionVolume(record, 12.345f);
  EXPECT_EQ(record.Entries(),
            (std::vector<std::string>{"Method\n", "\n", "Sample Run Injection Parameter\n\n",
                                      "Injection Volume (ul)   -   12.35\n"}));
  EXPECT_EQ(record.Text(),
            "Method\n\nSample Run Injection Parameter\n\nInjection Volume (ul)   -   12.35\n");
}

TEST(AutoSampler, ConstructionSetsTheVialRangeAndAnEmptyRunMessage) {
  // The vial range is shared by the whole process. Setting another range first proves that 1 to
  // 10000 comes from the constructor and not from an earlier test.
  platform::host::SetVialRange(5, 6);
  MinimalAutoSampler sampler;
  EXPECT_EQ(platform::host::GetVialRange(), (platform::host::VialRange{1, 10000}));
  CAutoSampler& base = sampler;
  EXPECT_EQ(base.RunMessage(), "");
  // RunMessage hands out a reference, so assigning to it changes the text stored in the control.
  base.RunMessage() = "Injecting vial 3";
  EXPECT_EQ(base.RunMessage(), "Injecting vial 3");
}

// Null adds no entry, while an empty text adds an empty one: four calls leave three entries,
// although Text() reads "ab" either way.
TEST(GenericExpRecord, NullTextAppendsNothingAndClearEmpties) {
  CGenericExpRecord record;
  record.AppendText("a");
  record.AppendText(nullptr);
  record.AppendText("");
  record.AppendText("b");
  EXPECT_EQ(record.Text(), "ab");
  EXPECT_EQ(record.Entries(), (std::vector<std::string>{"a", "", "b"}));
  record.Clear();
  EXPECT_EQ(record.Text(), "");
  EXPECT_TRUE(record.Entries().empty());
}

}  // namespace
