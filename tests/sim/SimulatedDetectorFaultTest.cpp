// The faults a simulated detector injects when its settings key asks for them.

#include <functional>
#include <ostream>

#include "tests/sim/SimulatedDetectorFixture.h"

namespace inlet_sim_test {
namespace {

using platform::Clock;

// One fault to configure and the call that should meet it. The call is kept as a function, so the
// same test body can drive operations of either interface with their different arguments.
struct FailCase {
  const char* name;
  DetectorKind kind;
  const char* operation;  // FailOperation as written
  const char* result;     // FailResult text
  HRESULT expected;
  std::function<HRESULT(IInstrument&, IDetector&)> call;
};

std::ostream& operator<<(std::ostream& out, const FailCase& c) {
  return out << c.name;
}

class DetectorFailOperationTest : public SimulatedDetectorTest,
                                  public ::testing::WithParamInterface<FailCase> {
 protected:
  // GoogleTest sets the parameter before it constructs the fixture, so GetParam can already choose
  // the detector here. The kind has to be known this early because the settings key depends on it.
  DetectorFailOperationTest() : SimulatedDetectorTest(GetParam().kind) {}
};

// Neither a count nor a start minute is set, so the fault applies from the first call and does not
// wear off. Identify is not named in any of the cases and must go on working.
TEST_P(DetectorFailOperationTest, FailsEveryTimeWithTheConfiguredCode) {
  const FailCase& c = GetParam();
  SetSetting("FailOperation", c.operation);
  SetSetting("FailResult", c.result);
  CreateDetector();
  for (int attempt = 0; attempt < 3; ++attempt)
    EXPECT_EQ(c.call(*detector_.Get(), *data_.Get()), c.expected);
  EXPECT_EQ(detector_->Identify(u"", 1), S_OK) << "other operations still work";
}

// The cases also vary how settings may be written. An operation may be in lower case or part of a
// list separated by semicolons. A result may be hexadecimal with or without 0x, or a signed
// decimal: -2147467259 is 0x80004005, E_FAIL.
INSTANTIATE_TEST_SUITE_P(
    Operations, DetectorFailOperationTest,
    ::testing::Values(
        FailCase{"UvGetData", DetectorKind::kUv, "GetData", "0x80070057", E_INVALIDARG,
                 [](IInstrument&, IDetector& data) {
                   BYTE buffer[16];
                   LONG length = sizeof buffer;
                   return data.GetData(0, &length, buffer);
                 }},
        FailCase{"PdaGetChannels", DetectorKind::kPda, "getchannels", "8000FFFF", E_UNEXPECTED,
                 [](IInstrument&, IDetector& data) {
                   std::vector<ChannelDescription> channels;
                   return data.GetChannels(nullptr, &channels);
                 }},
        FailCase{"UvSelectChannelsInAList", DetectorKind::kUv, "Stop; SelectChannels",
                 "-2147467259", E_FAIL,
                 [](IInstrument&, IDetector& data) {
                   return data.SelectChannels({{0, 0, 0}});
                 }},
        FailCase{"PdaRunFunctions", DetectorKind::kPda, "RunFunctions", "0x80004001", E_NOTIMPL,
                 [](IInstrument& detector, IDetector&) {
                   return detector.RunFunctions(u"<Functions><Lamp>On</Lamp></Functions>");
                 }}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.name); });

class SimulatedDetectorFaultTest : public SimulatedDetectorTest {};

// The fault starts half a minute into a one-minute run and is used up after one call. No
// FailResult is set, so the code is the default, E_FAIL.
TEST_F(SimulatedDetectorFaultTest, AFailureInTheMiddleOfARunComesOnce) {
  SetSetting("FailOperation", "GetStatus");
  SetSetting("FailFromMinute", "0.5");
  SetSetting("FailCount", DWORD{1});
  CreateDetector();
  LoadAndArm(DetectorMethodXml("UVDetector", 1));
  ASSERT_EQ(detector_->TriggerMethod(), S_OK);
  int failures = 0;
  LONG state = kStateRunning;
  // Calls GetStatus directly because State() would report the injected failure as a test failure.
  // The bound allows 2000 x 100 ms = 200 s for a 60 s run, so the loop ends even if the detector
  // never becomes idle.
  for (int poll = 0; poll < 2000 && state != kStateIdle; ++poll) {
    BYTE offersError = 0;
    const HRESULT result = detector_->GetStatus(&state, &offersError);
    if (FAILED(result)) {
      ++failures;
      EXPECT_EQ(result, E_FAIL);
    }
    Clock::SleepMs(kPollMs);
  }
  EXPECT_EQ(state, kStateIdle);
  EXPECT_EQ(failures, 1);
}

// Half a minute at 10 points per second makes 300 points. After 60 s a stuck detector has made
// about twice that, so more than 300 can only come from a run that went past its end. Stop is
// accepted but does not free it.
TEST_F(SimulatedDetectorFaultTest, StuckRunningItGoesOnPastItsRunTime) {
  SetSetting("StuckInState", DWORD{kStateRunning});
  SetSetting("SamplingRate", DWORD{10});
  CreateDetector();
  LoadAndArm(DetectorMethodXml("UVDetector", 0.5));
  // Takes the header packet out of the way, so the packet read at the end holds data points alone
  // and its size divided by 4 is their count.
  Packet(0);
  ASSERT_EQ(detector_->TriggerMethod(), S_OK);
  Clock::SleepMs(60000);
  EXPECT_EQ(State(), kStateRunning);
  EXPECT_EQ(detector_->Stop(0), S_OK);
  EXPECT_EQ(State(), kStateRunning);
  // One packet: a stuck run never runs dry, so reading until it does would not end.
  EXPECT_GT(Packet(0).size() / 4, 300u) << "points keep coming after the run time";
}

// Goes step by step instead of through LoadAndArm, which would wait for conditions and for a ready
// state that this detector does not show. EnableRun answers S_OK and still leaves the state as it
// was.
TEST_F(SimulatedDetectorFaultTest, AStateItNeverReachesIsEnteredAtSetupMethod) {
  SetSetting("StuckInState", DWORD{kStateOperationFailed});
  CreateDetector();
  ASSERT_EQ(detector_->Identify(u"", 1), S_OK);
  ASSERT_EQ(detector_->SetupMethod(DetectorMethodXml("UVDetector", 1), 1, 0, u""), S_OK);
  Clock::SleepMs(10000);
  EXPECT_EQ(State(), kStateOperationFailed);
  EXPECT_EQ(detector_->EnableRun(0, 0), S_OK);
  EXPECT_EQ(State(), kStateOperationFailed);
}

// The error is due 15 s into a 30 s run, so it has been raised by the time the detector is idle.
// It does not stop the run.
TEST_F(SimulatedDetectorFaultTest, AnErrorIsRaisedAtItsMinute) {
  SetSetting("ErrorAtMinute", "0.25");
  SetSetting("ErrorLevel", DWORD{2});
  SetSetting("ErrorText", "Lamp energy low");
  CreateDetector();
  LoadAndArm(DetectorMethodXml("UVDetector", 0.5));
  ASSERT_EQ(detector_->TriggerMethod(), S_OK);
  ASSERT_TRUE(WaitForState(kStateIdle, 2 * 60000));
  LONG state = 0;
  BYTE offersError = 0;
  ASSERT_EQ(detector_->GetStatus(&state, &offersError), S_OK);
  EXPECT_EQ(offersError, 1);
  const std::vector<ErrorListEntry> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, 2);
  EXPECT_EQ(errors[0].message, u"Lamp energy low");
  ASSERT_EQ(detector_->GetStatus(&state, &offersError), S_OK);
  EXPECT_EQ(offersError, 0) << "reading the list acknowledges it";
}

// The header is cut short while its length field stays as it was. A reader that trusted the field
// would read past the end of the packet, so the parser has to report that the fields did not fit.
TEST_F(SimulatedDetectorFaultTest, ABadHeaderIsShorterThanItsFields) {
  SetSetting("BadHeader", DWORD{1});
  CreateDetector();
  LoadAndArm(DetectorMethodXml("UVDetector", 0.5));
  const std::vector<BYTE> packet = Packet(0);
  ASSERT_FALSE(packet.empty());
  ParsedHeader header;
  EXPECT_FALSE(ParseHeader(packet, &header));
  EXPECT_GT(header.length, packet.size()) << "the length field still counts the whole header";
}

struct CutCase {
  const char* name;
  DetectorKind kind;
  const char* setting;
  bool every;  // every data packet cut, or only the first
};

std::ostream& operator<<(std::ostream& out, const CutCase& c) {
  return out << c.name;
}

class CutPacketTest : public SimulatedDetectorTest, public ::testing::WithParamInterface<CutCase> {
 protected:
  CutPacketTest() : SimulatedDetectorTest(GetParam().kind) {}
};

TEST_P(CutPacketTest, DataPacketsEndInAPartialSample) {
  const CutCase& c = GetParam();
  // Packets are what the detector made between two reads: at this speed a loaded machine still
  // reads several times in the run's minute (0.6 s), so the cuts fall in several packets.
  platform::ScopedClockSpeed slower(100.0);
  SetSetting("CutPacket", c.setting);
  CreateDetector();
  LoadAndArm(DetectorMethodXml(Root(), 1));
  ASSERT_FALSE(Packet(0).empty());  // headers are never cut
  ASSERT_EQ(detector_->TriggerMethod(), S_OK);
  // UV: 10 points per second of 4 bytes; PDA: 5 scans per second of 4 + 106 x 4 bytes.
  const std::size_t stride = kind_ == DetectorKind::kUv ? 4 : 4 + 4 * 106;
  const std::size_t perMinute = kind_ == DetectorKind::kUv ? 600 : 300;
  std::size_t samples = 0;
  int packets = 0;
  int cut = 0;
  // Goes on until the detector is idle, but for at least three rounds and until some packet has
  // arrived. The limit of 200 rounds ends the loop if the run never finishes.
  for (int round = 0; round < 200 && (State() != kStateIdle || packets == 0 || round < 3);
       ++round) {
    Clock::SleepMs(5000);
    // An empty packet means that nothing is waiting, so each round empties the channel before the
    // next sleep.
    for (std::vector<BYTE> packet = Packet(0); !packet.empty(); packet = Packet(0)) {
      ++packets;
      if (packet.size() % stride != 0) {
        ++cut;
        EXPECT_EQ(packet.size() % stride, stride / 2) << "packet " << packets;
      }
      // The division drops the half sample: a UV packet of 42 bytes counts as 10 points with 2
      // bytes over. With a single cut the whole samples come to 599, and adding the cut gives 600
      // again.
      samples += packet.size() / stride;
    }
  }
  // With only a packet or two, cutting once and cutting always could look the same.
  ASSERT_GT(packets, 3);
  EXPECT_EQ(cut, c.every ? packets : 1);
  // The sample a packet was cut in is lost; each cut packet holds a half sample more.
  EXPECT_EQ(samples + static_cast<std::size_t>(cut), perMinute);
}

// Both modes run on both kinds because the sample sizes differ, and one case writes the mode in
// lower case to show that case does not matter.
INSTANTIATE_TEST_SUITE_P(
    Modes, CutPacketTest,
    ::testing::Values(CutCase{"UvOnce", DetectorKind::kUv, "Once", false},
                      CutCase{"UvAlways", DetectorKind::kUv, "Always", true},
                      CutCase{"PdaOnce", DetectorKind::kPda, "once", false},
                      CutCase{"PdaAlways", DetectorKind::kPda, "Always", true}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inlet_sim_test
