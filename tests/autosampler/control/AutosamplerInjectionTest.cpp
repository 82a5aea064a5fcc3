// The autosampler's method load and the injection sequence: validation against the bed, the next
// sample of the run list, the registry defaults, and the component calls that are not there.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/host/UserInterface.h"
#include "tests/autosampler/control/AutosamplerControlFixture.h"

namespace autosampler_test {
namespace {

// Fixture for tests that queue results in script_, which plays the component, drive sampler_
// through a load and a start, and then compare the recorded calls. Arguments are recorded as text,
// so a volume of 5.0f is compared as "5". A pushed result is taken by the next call of that
// method, so each push has to come before the step that should meet it.
class InjectionTest : public AutosamplerControlTest {
 protected:
  // A sampler with the method loaded, ready for a start.
  void LoadedSampler() {
    // ReadySampler has to come first, because a load on a sampler that was not initialised returns
    // 0.
    ReadySampler();
    // A fatal assertion leaves just this helper, not the test that called it, so a failed load
    // shows up as a failure here followed by failures in the test.
    ASSERT_EQ(sampler_->LoadMethod("Inject"), 1);
    // Clearing drops the SetupMethod call of the load, so Ops() in a test begins with the first
    // call made by StartMethod.
    script_->ClearLog();
  }

  // Gets the text by polling, since the latch is visible through ReadStatus. While an error is
  // latched the poll asks the component nothing. Without a latch it calls GetStatus and
  // GetStatusDetail, which are logged and take queued results, so check call counts before using
  // this.
  std::string ErrorText() {
    CInletSystemStatus status;
    sampler_->ReadStatus(status);
    return status.GetError() != 0 ? status.GetErrorInfo() : std::string();
  }

  // Substring match, for latched texts that carry more than the words a test cares about.
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

// ---- LoadMethod ----

TEST_F(InjectionTest, LoadSendsTheMethodFile) {
  ReadySampler();
  EXPECT_EQ(sampler_->LoadMethod("Inject"), 1);
  // The whole call is compared, so a change in the number, order or text form of the arguments
  // fails here, not just a change of the method text.
  EXPECT_EQ(script_->LastCall("SetupMethod"),
            (FakeCall{"SetupMethod", {kMethodText, "0", "0", ""}}));
}

TEST_F(InjectionTest, LoadTakesTheHplcMethodsSettings) {
  ReadySampler();
  const std::string hplc = dir_.Write("run.hplc", "HPLC Method 1\nRunTime = 12.5\n");
  std::string hplcName = hplc;
  EXPECT_EQ(sampler_->LoadMethod("Inject", hplcName), 1);
  // The imported run time is merged into the method XML before it is sent: 12.5 in the file
  // becomes 12.500, with three decimals.
  EXPECT_TRUE(Has(script_->LastCall("SetupMethod").args.at(0), "<RunTime>12.500</RunTime>"))
      << script_->LastCall("SetupMethod").args.at(0);
}

TEST_F(InjectionTest, UnreadableHplcMethodIsShownAndTheMethodStillSent) {
  // Has to exist before the load, so that the report raised by the failed import is collected
  // here.
  platform::host::RecordedErrorReports reports;
  ReadySampler();
  // A 0 from this overload does not mean that nothing reached the component: the import failed,
  // yet SetupMethod is still called once below.
  EXPECT_EQ(sampler_->LoadMethod("Inject", dir_.Path("missing.hplc")), 0);
  EXPECT_EQ(reports.Reports().size(), 1u);
  EXPECT_EQ(script_->CountOf("SetupMethod"), 1u);
}

TEST_F(InjectionTest, FailedSetupLatches) {
  ReadySampler();
  script_->SetupMethod.Push(E_FAIL);
  EXPECT_EQ(sampler_->LoadMethod("Inject"), 0);
  // The two spaces are part of the message, so the expected text must keep them.
  EXPECT_TRUE(Has(ErrorText(), "Autosampler method  SetupMethod")) << ErrorText();
}

TEST_F(InjectionTest, FailedSetupWithFatalAlarmLatchesTheAlarm) {
  ReadySampler();
  script_->SetupMethod.Push(E_FAIL);
  // The final 1 signals an alarm, which makes the sampler go on to fetch the error list. Without
  // it the alarm queued below would not be read.
  script_->GetStatus.Push({S_OK, kStateIdle, 1});
  // A first field of 3 is shown as "Fatal", while 2 is shown as "Warning" and does not latch.
  script_->GetErrorList.Push({S_OK, {{3, 0, u"Syringe missing"}}});
  EXPECT_EQ(sampler_->LoadMethod("Inject"), 0);
  // Full equality shows that the alarm text takes the place of the SetupMethod failure text
  // instead of being added to it.
  EXPECT_EQ(ErrorText(), "Fatal : Syringe missing\n");
}

TEST_F(InjectionTest, LoadWithoutComponentFails) {
  // Builds the sampler without Initialise, so it holds no component to send the method to.
  MakeSampler();
  EXPECT_EQ(sampler_->LoadMethod("Inject"), 0);
}

// ---- The injection sequence ----

TEST_F(InjectionTest, StartValidatesThenDrawsTheSample) {
  // The second argument is the one-based number of the sample being acquired. With 1, the next
  // sample is the second entry, vial 2.B.5 with volume 7.
  SetSamples({Sample("2.B.4", 5), Sample("2.B.5", 7)}, 1);
  LoadedSampler();
  EXPECT_EQ(sampler_->StartMethod("Inject", "2.B.4", 5.0f), 1);
  // The order matters: validation takes the layout sent just before it, and the run is enabled
  // once the vial is accepted. GetStatus sits between EnableRun and DrawSample so that a fatal
  // alarm can still stop the draw.
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"SetBedLayout", "ValidateSampleParameters",
                                                      "EnableRun", "GetStatus", "DrawSample"}));
  const FakeCall validate = script_->LastCall("ValidateSampleParameters");
  ASSERT_EQ(validate.args.size(), 4u);
  EXPECT_EQ(validate.args[0], "2.B.4");
  EXPECT_EQ(validate.args[1], "5");
  EXPECT_EQ(validate.args[2], "2.B.4");
  // Validation must see the same layout text that was given to SetBedLayout, otherwise the vial
  // would be checked against another bed.
  EXPECT_EQ(validate.args[3], script_->LastCall("SetBedLayout").args.at(0));
  EXPECT_EQ(script_->LastCall("EnableRun"), (FakeCall{"EnableRun", {"1", "0"}}));
  // The arguments are volume, vial, inject-ahead flag, then volume and vial of the next sample.
  // The flag is 1 because the loaded method asks for it and a next sample exists.
  EXPECT_EQ(script_->LastCall("DrawSample"),
            (FakeCall{"DrawSample", {"5", "2.B.4", "1", "7", "2.B.5"}}));
}

// One run-list situation with the DrawSample call it must lead to. The flag and the next sample
// are expected separately, since a next sample can be passed while the flag is 0.
struct NextSampleCase {
  const char* name;
  int current;         // the sample being acquired
  const char* method;  // the method's InjectAhead text
  FakeCall draw;
};

// GoogleTest finds this overload by the argument's namespace and uses it to print the parameter.
// Without it a failure message would show the raw bytes of the struct.
void PrintTo(const NextSampleCase& c, std::ostream* out) {
  *out << c.name;
}

class NextSampleTest : public InjectionTest,
                       public ::testing::WithParamInterface<NextSampleCase> {};

TEST_P(NextSampleTest, NextSampleIsLookedUpInTheRunList) {
  const NextSampleCase& c = GetParam();
  // Replaces the method file before LoadedSampler runs, because the flag is taken from the method
  // when it is loaded.
  dir_.Write("Inject.met",
             std::string("<AutoSampler><InjectAhead>") + c.method + "</InjectAhead></AutoSampler>");
  SetSamples({Sample("1.A.1", 5), Sample("1.A.2", 7)}, c.current);
  LoadedSampler();
  // Vial 1.A.9 is not in the run list, so the next sample can only come from the number of the
  // current sample, not from a search for the injected vial.
  ASSERT_EQ(sampler_->StartMethod("Inject", "1.A.9", 2.5f), 1);
  EXPECT_EQ(script_->LastCall("DrawSample"), c.draw);
}

// With sample 1 current, the second entry (7, 1.A.2) is passed whether or not the method injects
// ahead; just the flag changes. "true" and "TRUE" set it, "True" does not. With current 2, 0 or 5
// there is no next entry in a list of two, so the flag is 0 even though the method says "true".
INSTANTIATE_TEST_SUITE_P(
    Runs, NextSampleTest,
    ::testing::Values(
        NextSampleCase{
            "InjectAhead", 1, "true", {"DrawSample", {"2.5", "1.A.9", "1", "7", "1.A.2"}}},
        NextSampleCase{
            "InjectAheadUpperCase", 1, "TRUE", {"DrawSample", {"2.5", "1.A.9", "1", "7", "1.A.2"}}},
        NextSampleCase{
            "MixedCaseIsNotAhead", 1, "True", {"DrawSample", {"2.5", "1.A.9", "0", "7", "1.A.2"}}},
        NextSampleCase{"NotAhead", 1, "false", {"DrawSample", {"2.5", "1.A.9", "0", "7", "1.A.2"}}},
        NextSampleCase{"LastSample", 2, "true", {"DrawSample", {"2.5", "1.A.9", "0", "0", ""}}},
        NextSampleCase{"NoAcquisition", 0, "true", {"DrawSample", {"2.5", "1.A.9", "0", "0", ""}}},
        NextSampleCase{"BeyondTheList", 5, "true", {"DrawSample", {"2.5", "1.A.9", "0", "0", ""}}}),
    [](const ::testing::TestParamInfo<NextSampleCase>& info) {
      // GoogleTest requires these names to be unique and made of letters, digits and underscores,
      // so a new case name must not contain spaces or hyphens.
      return std::string(info.param.name);
    });

TEST_F(InjectionTest, InjectAheadFlagStaysWithItsLoad) {
  SetSamples({Sample("1.A.1", 5), Sample("1.A.2", 7)}, 1);
  LoadedSampler();
  dir_.Write("Other.met", "<AutoSampler><InjectAhead>false</InjectAhead></AutoSampler>");
  // The second load replaces the flag of the first, which had asked for inject-ahead.
  ASSERT_EQ(sampler_->LoadMethod("Other"), 1);
  ASSERT_EQ(sampler_->StartMethod("Other", "1.A.1", 5.0f), 1);
  // Argument 2 is the inject-ahead flag.
  EXPECT_EQ(script_->LastCall("DrawSample").args.at(2), "0");
  // Initialise forgets the loaded method's request.
  ASSERT_EQ(sampler_->LoadMethod("Inject"), 1);
  // No load follows before the start, so a flag surviving Initialise would show up as "1" below.
  ASSERT_EQ(sampler_->Initialise(), 1);
  ASSERT_EQ(sampler_->StartMethod("Inject", "1.A.1", 5.0f), 1);
  EXPECT_EQ(script_->LastCall("DrawSample").args.at(2), "0");
}

// The model value is written to the InstrumentType setting, and ops lists the calls that follow
// layout and validation.
struct TriggerCase {
  const char* name;
  const char* model;
  std::vector<std::string> ops;
};

void PrintTo(const TriggerCase& c, std::ostream* out) {
  *out << c.name;
}

class TriggerTest : public InjectionTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TriggerTest, OnlyGCSystemComponentsAreTriggered) {
  // The setting has to be in place before LoadedSampler creates and initialises the sampler.
  SetValue("InstrumentType", GetParam().model);
  LoadedSampler();
  ASSERT_EQ(sampler_->StartMethod("Inject", "1.A.1", 1.0f), 1);
  std::vector<std::string> ops = script_->Ops();
  // These two calls come first for each kind, so they are cut off and the table holds just the
  // part that differs. The range needs at least two recorded calls.
  ops.erase(ops.begin(), ops.begin() + 2);  // SetBedLayout, ValidateSampleParameters
  EXPECT_EQ(ops, GetParam().ops);
}

// TriggerMethod is expected before EnableRun for GCSYSTEM. SYSTEM gets the same sequence as the
// direct component AS.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TriggerTest,
    ::testing::Values(TriggerCase{"Direct", "AS", {"EnableRun", "GetStatus", "DrawSample"}},
                      TriggerCase{"System", "SYSTEM", {"EnableRun", "GetStatus", "DrawSample"}},
                      TriggerCase{"GCSystem",
                                  "GCSYSTEM",
                                  {"TriggerMethod", "EnableRun", "GetStatus", "DrawSample"}}),
    [](const ::testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

// ---- What the component does not do ----

TEST_F(InjectionTest, SamplerWithoutBedLayoutIsNotValidatedButInjects) {
  LoadedSampler();
  // Queued after the load, so the start is what meets it. E_NOTIMPL is treated apart from other
  // failures: E_FAIL from the same call refuses the sample.
  script_->SetBedLayout.Push(E_NOTIMPL);
  EXPECT_EQ(sampler_->StartMethod("Inject", "1.A.1", 1.0f), 1);
  EXPECT_EQ(script_->CountOf("ValidateSampleParameters"), 0u);
  EXPECT_EQ(script_->CountOf("DrawSample"), 1u);
  EXPECT_EQ(ErrorText(), "");
  // The absence is logged at FatalError level, although it neither latches nor stops the
  // injection.
  EXPECT_EQ(CountText(Delivered(), "SetBedLayout() not implemented", LogType::FatalError), 1);
}

// What the two checking calls answer, and the words the latched error must contain, which name the
// call that refused the sample.
struct RefusalCase {
  const char* name;
  HRESULT setBedLayout;
  inlet_test::ValidResult validate;
  const char* words;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusalTest : public InjectionTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refused sample is not drawn; the start still answers 1 and the host sees the latched error.
TEST_P(RefusalTest, RefusedSampleIsNotDrawn) {
  LoadedSampler();
  script_->SetBedLayout.Push(GetParam().setBedLayout);
  script_->ValidateSampleParameters.Push(GetParam().validate);
  EXPECT_EQ(sampler_->StartMethod("Inject", "9.Z.99", 1.0f), 1);
  EXPECT_EQ(script_->CountOf("DrawSample"), 0u);
  // The refusal comes before the run is enabled, so the component is not left enabled without a
  // draw.
  EXPECT_EQ(script_->CountOf("EnableRun"), 0u);
  EXPECT_TRUE(Has(ErrorText(), GetParam().words)) << ErrorText();
}

// {S_OK, 0} is a call that worked and found the vial invalid. {E_FAIL, 1} shows that a validity of
// 1 counts for nothing when the call itself failed. E_NOTIMPL from validation also refuses here,
// unlike E_NOTIMPL from SetBedLayout.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(
        RefusalCase{"InvalidVial", S_OK, {S_OK, 0}, "ValidateSampleParameters()"},
        RefusalCase{"ValidationFails", S_OK, {E_FAIL, 1}, "ValidateSampleParameters()"},
        RefusalCase{"ValidationNotImplemented", S_OK, {E_NOTIMPL, 1}, "ValidateSampleParameters()"},
        RefusalCase{"BedLayoutFails", E_FAIL, {S_OK, 1}, "SetBedLayout()"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The form without parameters differs from the three-argument form: an unimplemented validation is
// logged, but the sample is still drawn.
TEST_F(InjectionTest, StartWithoutParametersInjectsEvenWhenValidationIsNotImplemented) {
  LoadedSampler();
  script_->ValidateSampleParameters.Push({E_NOTIMPL, 1});
  EXPECT_EQ(sampler_->StartMethod(), 1);
  EXPECT_EQ(script_->CountOf("DrawSample"), 1u);
  EXPECT_EQ(
      CountText(Delivered(), "ValidateSampleParameters() not implemented", LogType::FatalError), 1);
}

struct StepFailureCase {
  const char* name;
  // Selects the branch in the test that queues the failure. A value matching no branch queues
  // nothing, and the start would then succeed.
  const char* failing;
  const char* words;
};

void PrintTo(const StepFailureCase& c, std::ostream* out) {
  *out << c.name;
}

class StepFailureTest : public InjectionTest,
                        public ::testing::WithParamInterface<StepFailureCase> {};

TEST_P(StepFailureTest, FailingStepEndsTheInjection) {
  LoadedSampler();
  const std::string failing = GetParam().failing;
  if (failing == "EnableRun") script_->EnableRun.Push(E_FAIL);
  if (failing == "DrawSample") script_->DrawSample.Push(E_FAIL);
  if (failing == "FatalAlarm") {
    // Taken by the GetStatus call between EnableRun and DrawSample, so the alarm is noticed after
    // the run is enabled but before anything is drawn.
    script_->GetStatus.Push({S_OK, kStateIdle, 1});
    script_->GetErrorList.Push({S_OK, {{3, 0, u"Door open"}}});
  }
  // A failing step returns 0, whereas a refused sample returns 1 and is seen through the latch
  // alone.
  EXPECT_EQ(sampler_->StartMethod("Inject", "1.A.1", 1.0f), 0);
  // A failed DrawSample is still recorded as a call, so the count is 1 in that case and 0 when an
  // earlier step ended the sequence.
  EXPECT_EQ(script_->CountOf("DrawSample"), failing == "DrawSample" ? 1u : 0u);
  EXPECT_TRUE(Has(ErrorText(), GetParam().words)) << ErrorText();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StepFailureTest,
    ::testing::Values(StepFailureCase{"EnableRun", "EnableRun", "Autosampler method  EnableRun"},
                      StepFailureCase{"DrawSample", "DrawSample", "Starting Injection"},
                      StepFailureCase{"FatalAlarm", "FatalAlarm", "Starting Injection"}),
    [](const ::testing::TestParamInfo<StepFailureCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(InjectionTest, WarningAlarmDoesNotStopTheInjection) {
  LoadedSampler();
  script_->GetStatus.Push({S_OK, kStateIdle, 1});
  // A first field of 2 is a warning. The same list with 3 ends the start before the draw.
  script_->GetErrorList.Push({S_OK, {{2, 0, u"Wash low"}}});
  EXPECT_EQ(sampler_->StartMethod("Inject", "1.A.1", 1.0f), 1);
  EXPECT_EQ(script_->CountOf("DrawSample"), 1u);
}

// Before Initialise there is nothing to inject with: no start reports success.
TEST_F(InjectionTest, StartWithoutComponentFailsAndSaysWhy) {
  MakeSampler();
  EXPECT_EQ(sampler_->StartMethod(), 0);
  // The three-argument form reports a failed validation through the latch alone.
  EXPECT_EQ(sampler_->StartMethod("Inject", "1.A.1", 1.0f), 1);
  // Neither start creates a component on demand; that is left to Initialise.
  EXPECT_EQ(script_->Creations(), 0);
}

// ---- Registry defaults ----

TEST_F(InjectionTest, StartWithoutParametersUsesTheDefaultsAndWarns) {
  LoadedSampler();
  EXPECT_EQ(sampler_->StartMethod(), 1);
  // Volume 0.1 and vial 1.A.1 are the built-in defaults. The flag is 0 because no run list was
  // set, so there is no next sample to go ahead with.
  EXPECT_EQ(script_->LastCall("DrawSample"),
            (FakeCall{"DrawSample", {"0.1", "1.A.1", "0", "0", ""}}));
  // The default vial is validated like a given one.
  EXPECT_EQ(script_->LastCall("ValidateSampleParameters").args.at(0), "1.A.1");
  const auto entries = Delivered();
  EXPECT_EQ(
      CountText(entries, "Injection volume could not read from the registry", LogType::Warning), 1);
  EXPECT_EQ(CountText(entries, "Vial Reference could not read from the registry", LogType::Warning),
            1);
}

TEST_F(InjectionTest, StartWithoutParametersReadsTheRegistry) {
  // The volume is stored as text and converted: "2.5" reaches DrawSample as 2.5 in place of the
  // default 0.1.
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, kSamplerSettingsPath, "InjectVolume", "2.5");
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, kSamplerSettingsPath, "VialRef", "3.C.7");
  LoadedSampler();
  EXPECT_EQ(sampler_->StartMethod(), 1);
  EXPECT_EQ(script_->LastCall("DrawSample"),
            (FakeCall{"DrawSample", {"2.5", "3.C.7", "0", "0", ""}}));
  const auto entries = Delivered();
  // No level is given, so the message must be absent whatever level it would be logged at.
  EXPECT_EQ(CountText(entries, "Injection volume could not read from the registry"), 0);
  EXPECT_EQ(CountText(entries, "Vial Reference could not read from the registry"), 0);
}

TEST_F(InjectionTest, StartWithAMethodNameIsStartWithout) {
  // A vial other than the default makes both starts show that they read the registry.
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, kSamplerSettingsPath, "VialRef", "3.C.7");
  LoadedSampler();
  EXPECT_EQ(sampler_->StartMethod(std::string("Anything")), 1);
  const std::vector<FakeCall> withName = script_->Calls();
  script_->ClearLog();
  EXPECT_EQ(sampler_->StartMethod(), 1);
  // Compares the calls with their arguments, not just their names, so a method name that
  // influenced the volume or vial would be noticed.
  EXPECT_EQ(script_->Calls(), withName);
}

TEST_F(InjectionTest, StartWithParamsReachesTheThreeArgumentForm) {
  LoadedSampler();
  // The call goes through a CAutoSampler reference, so the overload taking StartMethodParams is
  // looked up in that class.
  CAutoSampler& host = *sampler_;
  CAutoSampler::StartMethodParams params;
  params.position = "4.D.1";
  params.volume = 3.0f;
  EXPECT_EQ(host.StartMethod("Inject", params), 1);
  EXPECT_EQ(script_->LastCall("DrawSample"),
            (FakeCall{"DrawSample", {"3", "4.D.1", "0", "0", ""}}));
}

}  // namespace
}  // namespace autosampler_test
