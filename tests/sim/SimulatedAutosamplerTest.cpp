// The simulated autosampler as the autosampler control drives it: states and timing, validation
// against a bed, the modes that leave operations out, elevator texts, the readback channel, the
// method report and the faults.

#include <cmath>
#include <ostream>

#include "platform/com/ComponentRegistry.h"
#include "sim/LcSystemModel.h"
#include "tests/sim/SimulatedAutosamplerFixture.h"

namespace inlet_sim_test {
namespace {

using platform::Clock;

// Both arguments are std::string, so the u"" texts of the component interface must go through
// platform::ToUtf8 before they can be searched here.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Asks the shared model which injection is in force at 1e15 ms, a time far past any clock value a
// test reaches. The answer is therefore the last one announced, even while its moment still lies
// ahead. Tests compare the returned pointers: the same pointer before and after means that no
// injection was added, or that the added one was taken back.
std::shared_ptr<const inlet_sim::Injection> LatestInjection() {
  return inlet_sim::LcSystemModel::Shared().SourceAt(1e15).injection;
}

// Follows one injection through setup, draw, injection, run and idle, checking the numeric state
// against the phase text at each stop. Several phases share a state: setting up and drawing are
// both busy, injecting and the run are both running.
TEST_F(SimulatedAutosamplerTest, GoesThroughTheStatesOfAnInjectionOnTime) {
  // Long steps, so a loaded machine cannot skip a phase between two looks.
  SetSetting("SetupSeconds", 300);
  SetSetting("DrawSeconds", 600);
  SetSetting("InjectSeconds", 600);
  CreateSampler();
  EXPECT_EQ(State(), kStateInitializing);
  ASSERT_EQ(sampler_->Identify(u"DHCP", 1), S_OK);
  EXPECT_EQ(State(), kStateIdle);
  ASSERT_EQ(sampler_->SetupMethod(AutosamplerMethodXml(20), 0, 0, u""), S_OK);
  EXPECT_EQ(State(), kStateBusy);
  EXPECT_TRUE(Contains(StatusXml(), "<Phase>Setting up</Phase>"));
  // Arming is accepted while the setup still runs and is remembered, so the sampler goes to ready
  // to trigger by itself when the setup ends, without passing through a wait for a second
  // EnableRun.
  ASSERT_EQ(sampler_->EnableRun(1, 0), S_OK) << "armed while setting up";
  ASSERT_TRUE(WaitForState(kStateReadyToTrigger));
  BYTE at = 0;
  ASSERT_EQ(sampler_->AtMethodConditions(&at), S_OK);
  EXPECT_EQ(at, 1);

  // The two clock readings bracket the DrawSample call, since the moment the sampler takes as its
  // start lies somewhere between them. The injection is due 600 s of drawing plus 600 s of
  // injecting later, so its clock must fall between before + 1,200,000 ms and after + 1,200,000
  // ms.
  const std::int64_t before = Clock::MonotonicMs();
  ASSERT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 5, u"1.A.2"), S_OK);
  const std::int64_t after = Clock::MonotonicMs();
  EXPECT_EQ(State(), kStateBusy);
  const std::string drawing = StatusXml();
  EXPECT_TRUE(Contains(drawing, "<Phase>Drawing</Phase>")) << drawing;
  EXPECT_TRUE(Contains(drawing, "<Vial>1.A.1</Vial><Volume>10.000</Volume>")) << drawing;
  EXPECT_TRUE(Contains(drawing, "<NextVial>1.A.2</NextVial><NextVolume>5.000</NextVolume>"));
  // The count rises when the sample is injected, not when it is drawn: it is still 0 here and
  // during the Injecting phase, and 1 once the phase is Run.
  EXPECT_TRUE(Contains(drawing, "<Injections>0</Injections>"));

  ASSERT_TRUE(WaitForState(kStateRunning));
  EXPECT_GE(Clock::MonotonicMs(), before + 600000) << "the draw takes DrawSeconds";
  const std::string injecting = StatusXml();
  EXPECT_TRUE(Contains(injecting, "<Phase>Injecting</Phase>")) << injecting;
  EXPECT_TRUE(Contains(injecting, "<Injections>0</Injections>"));
  // The injection is already in the model with a time in the future, so its clock, vial and volume
  // can be checked while the sampler is still injecting.
  const auto injection = LatestInjection();
  ASSERT_TRUE(injection) << "announced when the draw began";
  EXPECT_GE(injection->clockMs, before + 1200000);
  EXPECT_LE(injection->clockMs, after + 1200000);
  EXPECT_EQ(injection->vial, "1.A.1");
  EXPECT_DOUBLE_EQ(injection->volume, 10);

  // WaitForState cannot be used for this step because the state is running both before and after
  // the injection; only the phase text changes. The bound on the polls ends the loop if the phase
  // never comes, and the checks below then fail.
  for (int i = 0; i < 100000 && !Contains(StatusXml(), "<Phase>Run</Phase>"); ++i)
    Clock::SleepMs(kPollMs);
  EXPECT_GE(Clock::MonotonicMs(), injection->clockMs);
  EXPECT_EQ(State(), kStateRunning) << "running for the method's run time after the injection";
  EXPECT_TRUE(Contains(StatusXml(), "<Injections>1</Injections>"));
  ASSERT_TRUE(WaitForState(kStateIdle));
  // The method's 20 minutes count from the injection and not from the draw: 20 x 60,000 =
  // 1,200,000 ms after the injection's clock.
  EXPECT_GE(Clock::MonotonicMs(), injection->clockMs + 20 * 60000);
  EXPECT_TRUE(Contains(StatusXml(), "<Phase>Idle</Phase>"));
  // A finished run leaves the method loaded, so the next injection needs only EnableRun and goes
  // straight to ready to trigger.
  ASSERT_EQ(sampler_->EnableRun(1, 0), S_OK) << "the conditions stay reached";
  EXPECT_EQ(State(), kStateReadyToTrigger);
}

// Climbs through the states and tries at each one the calls that do not belong there. A call out
// of turn gives E_UNEXPECTED, while a call in turn with a bad argument gives E_INVALIDARG, so the
// two codes must stay distinct.
TEST_F(SimulatedAutosamplerTest, RefusesOperationsOutOfTurn) {
  // The long draw keeps the sampler busy while the last three refusals are checked; with a short
  // one it could have moved on to another state by then.
  SetSetting("DrawSeconds", 600);
  CreateSampler();
  EXPECT_EQ(sampler_->SetupMethod(AutosamplerMethodXml(1), 0, 0, u""), E_UNEXPECTED)
      << "before Identify";
  EXPECT_EQ(sampler_->TriggerMethod(), E_UNEXPECTED);
  ASSERT_EQ(sampler_->Identify(u"", 1), S_OK);
  EXPECT_EQ(sampler_->EnableRun(1, 0), E_UNEXPECTED) << "no method";
  EXPECT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 0, u""), E_UNEXPECTED) << "not armed";
  // Identify has already succeeded, so the state allows a setup and the refusal comes from the
  // text itself. The sampler stays usable, as the LoadAndArm that follows shows.
  EXPECT_EQ(sampler_->SetupMethod(u"not xml", 0, 0, u""), E_INVALIDARG);
  LoadAndArm(AutosamplerMethodXml(1));
  EXPECT_EQ(sampler_->TriggerMethod(), S_OK) << "a trigger changes nothing";
  ASSERT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 0, u""), S_OK);
  EXPECT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 0, u""), E_UNEXPECTED) << "drawing";
  EXPECT_EQ(sampler_->SetupMethod(AutosamplerMethodXml(1), 0, 0, u""), E_UNEXPECTED);
  EXPECT_EQ(sampler_->EnableRun(1, 0), E_UNEXPECTED);
}

TEST_F(SimulatedAutosamplerTest, AStopBeforeTheInjectionTakesItBack) {
  SetSetting("DrawSeconds", 600);
  CreateSampler();
  LoadAndArm(AutosamplerMethodXml(1));
  // The model is shared, so it may already hold an injection. The test therefore expects this
  // earlier pointer back after the stop instead of expecting none at all.
  const auto before = LatestInjection();
  ASSERT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 0, u""), S_OK);
  // DrawSample announces the injection at once, long before the draw is over. Without this check
  // the comparison after Stop would also pass if nothing had ever been announced.
  ASSERT_NE(LatestInjection(), before);
  ASSERT_EQ(sampler_->Stop(0), S_OK);
  EXPECT_EQ(State(), kStateIdle);
  EXPECT_EQ(LatestInjection(), before) << "nothing reached the column";
  Clock::SleepMs(700000);  // past the moment it would have been injected
  EXPECT_TRUE(Contains(StatusXml(), "<Injections>0</Injections>"));
}

// One sample to validate: the vial text as a client would write it, the volume in uL and the
// expected answer. The answer is an int because Valid can also return -1, which is expected where
// the bed cannot be read.
struct VialCase {
  const char* name;
  const char16_t* vial;
  float volume;
  int valid;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the output
// would be the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const VialCase& c) {
  return out << c.name;
}

class VialValidationTest : public SimulatedAutosamplerTest,
                           public ::testing::WithParamInterface<VialCase> {};

// Plate 1 is 8 x 12, plate 3 is 2 x 3; nothing stands at position 2. The syringe holds 100 uL.
TEST_P(VialValidationTest, AgainstTheBedAndTheSyringe) {
  CreateSampler();
  const VialCase& c = GetParam();
  // Each entry gives position, rows and columns, so position 1 takes vials A to H by 1 to 12 and
  // position 3 takes A to B by 1 to 3.
  const std::u16string bed = BedXml({{1, 8, 12}, {3, 2, 3}});
  // The bed is handed over with the call here, before SetBedLayout has been used. The second check
  // passes an empty bed text, which makes the sampler fall back on the layout it was given.
  EXPECT_EQ(Valid(c.vial, c.volume, bed), c.valid);
  ASSERT_EQ(autosampler_->SetBedLayout(bed), S_OK);
  EXPECT_EQ(Valid(c.vial, c.volume, u""), c.valid) << "the bed SetBedLayout gave";
  const std::vector<ErrorListEntry> errors = Errors();
  // The sample is validated twice, and each rejection adds one entry, hence two for an invalid
  // case and none for a valid one.
  ASSERT_EQ(errors.size(), c.valid ? 0u : 2u) << "a rejection says why";
  if (!c.valid) {
    EXPECT_EQ(errors[0].level, 2);
  }
}

// The edges come from the bed: H is row 8 and 12 the last column, so 1.I.1 and 1.A.13 fall just
// outside. A row may be a letter of either case or a number, and blanks around the text are
// ignored. A plain number counts through the first plate only: 8 x 12 = 96 is its last vial, and
// 97 does not run on into plate 3. NAN needs its own case because every ordered comparison with it
// is false. The names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Samples, VialValidationTest,
    ::testing::Values(VialCase{"FirstVial", u"1.A.1", 10, 1},
                      VialCase{"LastVialOfThePlate", u"1.H.12", 10, 1},
                      VialCase{"RowBeyondThePlate", u"1.I.1", 10, 0},
                      VialCase{"ColumnBeyondThePlate", u"1.A.13", 10, 0},
                      VialCase{"NoPlateAtThePosition", u"2.A.1", 10, 0},
                      VialCase{"LowerCaseRowOnASecondPlate", u" 3.b.3 ", 10, 1},
                      VialCase{"NumberedRow", u"3.2.3", 10, 1},
                      VialCase{"NumberedRowBeyondThePlate", u"3.3.1", 10, 0},
                      VialCase{"PlainNumberInTheFirstPlate", u"96", 10, 1},
                      VialCase{"PlainNumberBeyondTheFirstPlate", u"97", 10, 0},
                      VialCase{"NotAVial", u"vial", 10, 0}, VialCase{"TwoParts", u"1.A", 10, 0},
                      VialCase{"Empty", u"", 10, 0}, VialCase{"ZeroVolume", u"1.A.1", 0, 0},
                      VialCase{"NegativeVolume", u"1.A.1", -5, 0},
                      VialCase{"FullSyringe", u"1.A.1", 100, 1},
                      VialCase{"MoreThanTheSyringe", u"1.A.1", 100.5f, 0},
                      VialCase{"NotANumber", u"1.A.1", NAN, 0}),
    [](const ::testing::TestParamInfo<VialCase>& info) { return std::string(info.param.name); });

// With no layout known, any vial of three well-formed parts passes, whatever its numbers. The
// limit is inclusive and follows the setting: 250 uL passes and 251 does not.
TEST_F(SimulatedAutosamplerTest, WithoutABedOnlyTheFormAndVolumeAreChecked) {
  SetSetting("SyringeMicrolitres", 250);
  CreateSampler();
  EXPECT_EQ(Valid(u"9.Z.99", 250, u""), 1);
  EXPECT_EQ(Valid(u"9.Z", 10, u""), 0);
  EXPECT_EQ(Valid(u"1.A.1", 251, u""), 0);
}

// A layout without plates is not the same as no layout. An empty text skips the bed check, while a
// bed with nothing on it rejects both the plain number and the full form.
TEST_F(SimulatedAutosamplerTest, AnEmptyBedHoldsNoVial) {
  CreateSampler();
  EXPECT_EQ(Valid(u"1", 10, BedXml({})), 0);
  EXPECT_EQ(Valid(u"1.A.1", 10, BedXml({})), 0);
}

TEST_F(SimulatedAutosamplerTest, AnUnreadableBedIsRefusedAndTheOldOneKept) {
  CreateSampler();
  ASSERT_EQ(autosampler_->SetBedLayout(BedXml({{1, 2, 2}})), S_OK);
  // The bad beds are, in order: text that is not XML, a wrong root element, a plate without
  // columns, a position of 0 and a position used twice. Each must be refused both by SetBedLayout
  // and when passed along with a sample.
  for (const std::u16string& bad :
       {std::u16string(u"not xml"), std::u16string(u"<Bed/>"),
        std::u16string(u"<BedLayout><Plates><Plate><Position>1</Position><PlateDef>"
                       u"<Rows>8</Rows></PlateDef></Plate></Plates></BedLayout>"),
        std::u16string(u"<BedLayout><Plates><Plate><Position>0</Position><PlateDef><Rows>8</Rows>"
                       u"<Columns>12</Columns></PlateDef></Plate></Plates></BedLayout>"),
        BedXml({{1, 2, 2}, {1, 8, 12}})}) {
    EXPECT_EQ(autosampler_->SetBedLayout(bad), E_INVALIDARG) << platform::ToUtf8(bad);
    EXPECT_EQ(Valid(u"1.A.1", 10, bad), -1) << platform::ToUtf8(bad);
  }
  // The 2 x 2 plate must still be in force: B.2 is its last vial and row C lies beyond it. The
  // last bad bed also described an 8 x 12 plate, which would have accepted 1.C.1 had any of it
  // been taken over.
  EXPECT_EQ(Valid(u"1.B.2", 10, u""), 1);
  EXPECT_EQ(Valid(u"1.C.1", 10, u""), 0);
}

// Arms the sampler first so that the state allows a draw; otherwise the answer would be
// E_UNEXPECTED and the sample would not be what is tested. The first draw fails on the vial, the
// second on the volume alone. A refused draw leaves the sampler armed and announces no injection.
TEST_F(SimulatedAutosamplerTest, DrawSampleRefusesAVialOffTheBed) {
  CreateSampler();
  LoadAndArm(AutosamplerMethodXml(1));
  const auto before = LatestInjection();
  ASSERT_EQ(autosampler_->SetBedLayout(BedXml({{1, 2, 2}})), S_OK);
  EXPECT_EQ(autosampler_->DrawSample(10, u"1.C.1", 0, 0, u""), E_INVALIDARG);
  EXPECT_EQ(autosampler_->DrawSample(500, u"1.A.1", 0, 0, u""), E_INVALIDARG);
  EXPECT_EQ(State(), kStateReadyToTrigger);
  EXPECT_EQ(LatestInjection(), before);
  EXPECT_EQ(Errors().size(), 2u);
}

TEST_F(SimulatedAutosamplerTest, SettingsLeaveTheBedAndTheValidationOut) {
  SetSetting("BedLayoutNotImplemented", 1);
  SetSetting("ValidationNotImplemented", "true");
  CreateSampler();
  // The same layout is accepted when the setting is absent, so E_NOTIMPL comes from the setting
  // and not from the bed.
  EXPECT_EQ(autosampler_->SetBedLayout(BedXml({{1, 8, 12}})), E_NOTIMPL);
  BYTE valid = 1;
  EXPECT_EQ(autosampler_->ValidateSampleParameters(u"1.A.1", 10, u"1.A.1", u"", &valid), E_NOTIMPL);
  // The draw does its own check of the sample and does not depend on the two operations left out,
  // so a client can go on when it gets E_NOTIMPL from them.
  LoadAndArm(AutosamplerMethodXml(1));
  EXPECT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 0, u""), S_OK) << "it still injects";
}

TEST_F(SimulatedAutosamplerTest, RejectSamplesAnswersInvalidForEverySample) {
  SetSetting("RejectSamples", 1);
  CreateSampler();
  // This vial and volume fit the bed given with them, so the rejection can only come from the
  // setting. The message is checked as well, to tell it from an ordinary rejection.
  EXPECT_EQ(Valid(u"1.A.1", 10, BedXml({{1, 8, 12}})), 0);
  const std::vector<ErrorListEntry> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(Contains(platform::ToUtf8(errors[0].message), "rejects every sample"));
}

// The settings to write before the sampler is created, and the pieces of status XML that must and
// must not appear. A null setting is not written, which lets a case test the default.
struct ElevatorCase {
  const char* name;
  const char* hasElevator;  // null: not set
  const char* status;
  const char* plate;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

std::ostream& operator<<(std::ostream& out, const ElevatorCase& c) {
  return out << c.name;
}

class ElevatorTest : public SimulatedAutosamplerTest,
                     public ::testing::WithParamInterface<ElevatorCase> {};

TEST_P(ElevatorTest, TheStatusCarriesTheElevatorTexts) {
  const ElevatorCase& c = GetParam();
  if (c.hasElevator) SetSetting("HasElevator", c.hasElevator);
  if (c.status) SetSetting("ElevStatus", c.status);
  if (c.plate) SetSetting("ElevPlateNumInAS1", c.plate);
  CreateSampler();
  // The elevator texts come from the settings alone, so the status can be read right after
  // creation, without Identify or a method.
  const std::string xml = StatusXml();
  for (const std::string& part : c.present) EXPECT_TRUE(Contains(xml, part)) << xml;
  for (const std::string& part : c.absent) EXPECT_FALSE(Contains(xml, part)) << xml;
}

// The first and last cases give a status and a plate although there is no elevator, which shows
// that HasElevator decides whether those elements are written at all. The case with defaults
// searches for one joined text, so it also fixes the order of the three elements and that nothing
// stands between them.
INSTANTIATE_TEST_SUITE_P(
    Settings, ElevatorTest,
    ::testing::Values(ElevatorCase{"NoElevator",
                                   nullptr,
                                   "Getting plate",
                                   "3",
                                   {"<HasElevator>false</HasElevator>"},
                                   {"<ElevStatus>", "<ElevPlateNumInAS1>"}},
                      ElevatorCase{"ElevatorWithDefaults",
                                   "1",
                                   nullptr,
                                   nullptr,
                                   {"<HasElevator>true</HasElevator><ElevStatus>Idle</ElevStatus>"
                                    "<ElevPlateNumInAS1>1</ElevPlateNumInAS1>"},
                                   {}},
                      ElevatorCase{"ElevatorGettingAPlate",
                                   "true",
                                   "Getting plate",
                                   "3",
                                   {"<ElevStatus>Getting plate</ElevStatus>",
                                    "<ElevPlateNumInAS1>3</ElevPlateNumInAS1>"},
                                   {}},
                      ElevatorCase{"ElevatorOff",
                                   "false",
                                   "Putting Plate",
                                   "2",
                                   {"<HasElevator>false</HasElevator>"},
                                   {"<ElevStatus>"}}),
    [](const ::testing::TestParamInfo<ElevatorCase>& info) {
      return std::string(info.param.name);
    });

// Takes the delays out so that the run starts with the draw, then reads the whole run back after
// it ends. The channel is filled for the one minute of the method at two values a second.
TEST_F(SimulatedAutosamplerTest, TheTrayTemperatureIsReadBackFromTheInjection) {
  SetSetting("SamplingRate", 2);
  SetSetting("DrawSeconds", 0);
  SetSetting("InjectSeconds", 0);
  SetSetting("SetupSeconds", 0);
  SetSetting("TrayTimeConstantSeconds", 30);
  CreateSampler();
  std::vector<ChannelDescription> channels;
  ASSERT_EQ(data_->GetChannels(nullptr, &channels), S_OK);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].number, 0);
  EXPECT_EQ(channels[0].name, u"Tray Temperature");
  EXPECT_EQ(channels[0].units, u"\u00B0C");
  EXPECT_EQ(channels[0].type, kChannelTypeAnalog);
  EXPECT_FLOAT_EQ(channels[0].samplingRate, 2);
  EXPECT_EQ(data_->SelectChannels({}), E_NOTIMPL);

  LoadAndArm(AutosamplerMethodXml(1, "<TrayTemperature>10.0</TrayTemperature>"));
  ASSERT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 0, u""), S_OK);
  ASSERT_TRUE(WaitForState(kStateIdle));
  // The length goes in as the bytes offered and comes back as the bytes written. Six bytes hold
  // one 4-byte float and a half, so one value is delivered and the rest stays for the next read.
  LONG length = 6;
  BYTE small[6] = {};
  ASSERT_EQ(data_->GetData(0, &length, small), S_OK);
  EXPECT_EQ(length, 4) << "whole values only";
  const std::vector<float> values = ReadChannel();
  // 60 s x 2 values = 120, and the short read above already took one, which leaves 119. The count
  // is exact because the sampler was idle before the first read.
  ASSERT_EQ(values.size(), 1u * 60 * 2 - 1) << "one minute at two a second, less the one read";
  for (std::size_t i = 1; i < values.size(); ++i) {
    // Neighbouring values may be equal but never rise, and an exponential approach stays above its
    // set point of 10.
    EXPECT_LE(values[i], values[i - 1]) << "cooling towards the set point, value " << i;
    EXPECT_GT(values[i], 10.0f);
  }
  // A tray that starts 15 degrees above the set point is at 10 + 15/e, about 15.5, after one time
  // constant of 30 s. The run lasts 60 s, so its last value must be lower than that.
  EXPECT_LT(values.back(), 10.0f + 15.0f * std::exp(-1.0)) << "more than 30 s of cooling";
  EXPECT_TRUE(ReadChannel().empty());

  // The length is set again before each call because GetData writes to it. The first call fails on
  // the channel number, as channel 0 is the only one, and the second on the negative length.
  length = 4;
  EXPECT_EQ(data_->GetData(1, &length, small), E_INVALIDARG);
  length = -1;
  EXPECT_EQ(data_->GetData(0, &length, small), E_INVALIDARG);
}

// PrintMethod needs neither Identify nor a setup. An empty method text asks for the loaded method,
// and any other text is formatted without being loaded.
TEST_F(SimulatedAutosamplerTest, ReportsItsMethodInLines) {
  CreateSampler();
  std::u16string report;
  ASSERT_EQ(sampler_->PrintMethod(u"", u"", 4, &report), S_OK);
  EXPECT_EQ(report, u"Simulated autosampler\r\nNo method loaded\r\n");
  const std::u16string method =
      AutosamplerMethodXml(5,
                           "<InjectAhead>true</InjectAhead><TrayTemperature>8</TrayTemperature>"
                           "<NeedleWash>Before and after</NeedleWash><WashVolume>200</WashVolume>"
                           "<ColumnManager><ValvePosition>ValvePosition_1</ValvePosition>"
                           "<SetColumnTemperature>40.0</SetColumnTemperature></ColumnManager>");
  ASSERT_EQ(sampler_->PrintMethod(method, u"", 4, &report), S_OK);
  // ToUtf8 gives the degree sign as UTF-8, so this comparison relies on narrow literals being
  // compiled as UTF-8 too.
  EXPECT_EQ(platform::ToUtf8(report),
            "Simulated autosampler method Autosampler\r\nRun time: 5.00 min\r\n"
            "Inject ahead: yes\r\nTray temperature: 8.0 \u00B0C\r\n"
            "Needle wash: Before and after\r\nWash volume: 200.0 uL\r\n"
            "Column valve: ValvePosition_1\r\nColumn temperature: 40.0\r\n");
  // The flag is matched by case: the lower-case spelling above printed yes, while this capitalised
  // one prints no. The method names no tray temperature, which prints as off.
  ASSERT_EQ(sampler_->PrintMethod(AutosamplerMethodXml(2, "<InjectAhead>True</InjectAhead>"), u"",
                                  4, &report),
            S_OK);
  EXPECT_TRUE(Contains(platform::ToUtf8(report), "Inject ahead: no\r\nTray temperature: off"));
  EXPECT_EQ(sampler_->PrintMethod(u"<", u"", 4, &report), E_INVALIDARG);
}

// The configured code is returned in place of the draw, and the sampler stays armed as if the call
// had not been made. The code equals E_INVALIDARG, but the sample is one that draws normally.
TEST_F(SimulatedAutosamplerTest, AFailingDrawInjectsNothing) {
  SetSetting("FailOperation", "DrawSample");
  SetSetting("FailResult", "0x80070057");
  CreateSampler();
  LoadAndArm(AutosamplerMethodXml(1));
  const auto before = LatestInjection();
  EXPECT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 0, u""), MakeHResult(0x80070057));
  EXPECT_EQ(State(), kStateReadyToTrigger);
  EXPECT_EQ(LatestInjection(), before);
}

// The sampler stops at busy and never leaves it, yet goes on answering S_OK. A client therefore
// cannot rely on return codes here and has to notice by the state or the conditions that nothing
// moves.
TEST_F(SimulatedAutosamplerTest, StuckBusyNeverReachesConditionsNorDraws) {
  SetSetting("StuckInState", 4);
  CreateSampler();
  ASSERT_EQ(sampler_->Identify(u"", 1), S_OK);
  ASSERT_EQ(sampler_->SetupMethod(AutosamplerMethodXml(1), 0, 0, u""), S_OK);
  ASSERT_EQ(sampler_->EnableRun(1, 0), S_OK);
  const auto before = LatestInjection();
  // Ten minutes on the simulated clock give the setup ample time to finish if it were still going
  // on.
  Clock::SleepMs(10 * 60000);
  EXPECT_EQ(State(), kStateBusy);
  // Starts at 1 so that the 0 expected below must have been written by the call.
  BYTE at = 1;
  ASSERT_EQ(sampler_->AtMethodConditions(&at), S_OK);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 0, u""), S_OK);
  EXPECT_EQ(sampler_->Stop(0), S_OK);
  EXPECT_EQ(State(), kStateBusy);
  EXPECT_EQ(LatestInjection(), before);
}

// An ordinary injection does not pass through this state, so there is no natural moment to get
// stuck in it. The sampler enters it as soon as SetupMethod succeeds, and no wait is needed.
TEST_F(SimulatedAutosamplerTest, StuckInAnUnnaturalStateFromTheSetup) {
  SetSetting("StuckInState", 6);
  CreateSampler();
  ASSERT_EQ(sampler_->Identify(u"", 1), S_OK);
  ASSERT_EQ(sampler_->SetupMethod(AutosamplerMethodXml(1), 0, 0, u""), S_OK);
  EXPECT_EQ(State(), kStateOperationFailed);
}

TEST_F(SimulatedAutosamplerTest, AnErrorIsRaisedAtItsMinuteOfTheRun) {
  SetSetting("DrawSeconds", 0);
  SetSetting("InjectSeconds", 0);
  // Written as text because the minute may be a fraction. Half a minute falls inside the
  // one-minute run, so the error is there once the sampler is idle.
  SetSetting("ErrorAtMinute", "0.5");
  SetSetting("ErrorLevel", 2);
  SetSetting("ErrorText", "Needle blocked");
  CreateSampler();
  LoadAndArm(AutosamplerMethodXml(1));
  ASSERT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 0, u""), S_OK);
  ASSERT_TRUE(WaitForState(kStateIdle));
  LONG state = 0;
  BYTE offersError = 0;
  ASSERT_EQ(sampler_->GetStatus(&state, &offersError), S_OK);
  EXPECT_EQ(offersError, 1);
  const std::vector<ErrorListEntry> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, 2);
  EXPECT_EQ(errors[0].message, u"Needle blocked");
  // Reading the error list acknowledges its entries, so the flag that was 1 before must now be 0.
  ASSERT_EQ(sampler_->GetStatus(&state, &offersError), S_OK);
  EXPECT_EQ(offersError, 0);
}

// Goes the way a client does: the class is registered first and then created by its CLSID. The
// other two interfaces are asked of that same object, since one sampler serves control, sampling
// and data.
TEST_F(SimulatedAutosamplerTest, RegisterSimulatorsOffersTheSampler) {
  inlet_sim::RegisterSimulators(platform::ComponentRegistry::Instance());
  ComPtr<IInstrument> instrument;
  ASSERT_EQ(CoCreateInstance(inlet_sim::CLSID_SimulatedAutosampler, nullptr, CLSCTX_INPROC_SERVER,
                             IidOf<IInstrument>(), instrument.PutVoid()),
            S_OK);
  ComPtr<IAutosampler> autosampler;
  EXPECT_EQ(instrument.As(&autosampler), S_OK);
  ComPtr<IDetector> data;
  EXPECT_EQ(instrument.As(&data), S_OK);
}

}  // namespace
}  // namespace inlet_sim_test
