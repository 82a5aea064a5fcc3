#pragma once
// Drives a simulated UV or PDA detector through its component interfaces, as the detector
// control would, and reads its packets back with a parser of the header layout the control
// reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/Com.h"
#include "platform/text/Text.h"
#include "sim/LcSystemModel.h"
#include "sim/SimulatedAutosampler.h"
#include "sim/SimulatedPdaDetector.h"
#include "sim/SimulatedPump.h"
#include "sim/SimulatedUvDetector.h"
#include "sim/Simulators.h"
#include "tests/sim/SimulatedAutosamplerFixture.h"
#include "tests/sim/SimulatedPumpFixture.h"
#include "tests/sim/SimulatorFixture.h"

namespace inlet_sim_test {

inline constexpr HRESULT kInsufficientBuffer = MakeHResult(0x8007007A);

// A header packet, field by field in the order the control's reader takes them.
struct ParsedHeader {
  // The length the packet states for itself, which is kept apart from the bytes actually parsed so
  // that a test can compare the two.
  unsigned length = 0;
  int type = 0;
  int second = 0;
  // analog
  int analogByte = 0;
  float analogValues[3] = {};
  // spectral
  float value4 = 0;
  float value5 = 0;
  std::u16string text1;
  std::u16string text2;
  // Any value but 0 means that a list of pointCount floats follows the count. With 0 the count is
  // still read, but z stays empty.
  int actualZ = 0;
  int byte9 = 0;
  float zStep = 0;
  float zStart = 0;
  float value12 = 0;
  std::u16string text3;
  unsigned pointCount = 0;
  std::vector<float> z;
  std::size_t consumed = 0;  // bytes the fields took
};

// Reads little-endian fields one after another. The first field that does not fit sets a lasting
// failure, and from then on each read returns 0 and moves nothing, so a caller can read a whole
// header and check once at the end. It keeps a reference to the bytes, so the vector must outlive
// the reader.
class PacketReader {
 public:
  PacketReader(const std::vector<BYTE>& bytes) : bytes_(bytes) {}
  bool Failed() const { return failed_; }
  std::size_t At() const { return at_; }

  unsigned U8() {
    if (!Need(1)) return 0;
    return bytes_[at_++];
  }
  unsigned U16() {
    if (!Need(2)) return 0;
    // The low byte comes first: 0x34 followed by 0x12 gives 0x1234.
    const unsigned value = bytes_[at_] | bytes_[at_ + 1] << 8;
    at_ += 2;
    return value;
  }
  float F32() {
    if (!Need(4)) return 0;
    // The top byte is widened to unsigned before the shift, as shifting a byte of 0x80 or more by
    // 24 would not fit a signed int. The bits are then copied into the float with memcpy, which
    // avoids reading an integer through a float pointer.
    const std::uint32_t bits = bytes_[at_] | bytes_[at_ + 1] << 8 | bytes_[at_ + 2] << 16 |
                               static_cast<std::uint32_t>(bytes_[at_ + 3]) << 24;
    at_ += 4;
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Up to and including a zero unit, at most 101 units.
  std::u16string Text() {
    std::u16string text;
    for (int units = 0; units < 101; ++units) {
      // A failed U16 also returns 0, so a text cut off by the end of the packet stops here with
      // the units read so far. A text without a zero unit ends after 101 units, all of them kept.
      const auto unit = static_cast<char16_t>(U16());
      if (failed_ || unit == 0) break;
      text.push_back(unit);
    }
    return text;
  }

 private:
  // Leaves the position alone on failure and never clears the flag, so a smaller field that would
  // still fit is refused as well.
  bool Need(std::size_t count) {
    if (at_ + count > bytes_.size()) failed_ = true;
    return !failed_;
  }
  const std::vector<BYTE>& bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// False when the packet ends before its fields do.
inline bool ParseHeader(const std::vector<BYTE>& packet, ParsedHeader* header) {
  PacketReader in(packet);
  header->length = in.U16();
  header->type = static_cast<int>(in.U8());
  header->second = static_cast<int>(in.U8());
  if (header->type == kChannelTypeSpectral) {
    header->value4 = in.F32();
    header->value5 = in.F32();
    header->text1 = in.Text();
    header->text2 = in.Text();
    header->actualZ = static_cast<int>(in.U8());
    header->byte9 = static_cast<int>(in.U8());
    header->zStep = in.F32();
    header->zStart = in.F32();
    header->value12 = in.F32();
    header->text3 = in.Text();
    header->pointCount = in.U16();
    // The failure check keeps a count larger than the packet from filling the list with zeros; at
    // most one 0 is added, by the read that fails.
    if (header->actualZ)
      for (unsigned i = 0; i < header->pointCount && !in.Failed(); ++i)
        header->z.push_back(in.F32());
  } else {
    header->analogByte = static_cast<int>(in.U8());
    for (float& value : header->analogValues) value = in.F32();
    header->text1 = in.Text();
    header->text2 = in.Text();
  }
  // After a failure this is the offset of the field that did not fit.
  header->consumed = in.At();
  return !in.Failed();
}

// Does not check the size: the caller must make sure that at + 4 is within the vector.
inline float FloatAt(const std::vector<BYTE>& bytes, std::size_t at) {
  const std::uint32_t bits = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                             static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The run time is written with three decimals, so 0.5 becomes 0.500. The extra text is inserted
// after it as it stands and must already be well-formed XML.
inline std::u16string DetectorMethodXml(const char* root, double runMinutes,
                                        const std::string& extra = {}) {
  return platform::ToUtf16(
      platform::StrFormat("<?xml version=\"1.0\"?><%s><RunTime>%.3f</RunTime>%s</%s>", root,
                          runMinutes, extra.c_str(), root));
}

enum class DetectorKind { kUv, kPda };

class SimulatedDetectorTest : public SimulatorTest {
 protected:
  // The kind defaults to UV so that plain TEST_F classes need no constructor; parameterized ones
  // pass theirs.
  explicit SimulatedDetectorTest(DetectorKind kind = DetectorKind::kUv) : kind_(kind) {}

  CLSID Clsid() const {
    return kind_ == DetectorKind::kUv ? inlet_sim::CLSID_SimulatedUvDetector
                                      : inlet_sim::CLSID_SimulatedPdaDetector;
  }
  std::string SimulatorKey() const override {
    return (kind_ == DetectorKind::kUv ? inlet_sim::kUvSimulatorSettingsRoot
                                       : inlet_sim::kPdaSimulatorSettingsRoot) +
           platform::FormatGuid(Clsid());
  }
  IInstrument* Instrument() const override { return detector_.Get(); }
  const char* Root() const { return kind_ == DetectorKind::kUv ? "UVDetector" : "PDADetector"; }

  // A failed ASSERT leaves only this function, not the test that called it, and the pointers may
  // then still be null.
  void CreateDetector() {
    HRESULT result = E_FAIL;
    if (kind_ == DetectorKind::kUv) {
      result = platform::CreateComObject<inlet_sim::SimulatedUvDetector>(
          IidOf<IInstrument>(), detector_.PutVoid(), Clsid());
    } else {
      result = platform::CreateComObject<inlet_sim::SimulatedPdaDetector>(
          IidOf<IInstrument>(), detector_.PutVoid(), Clsid());
    }
    ASSERT_EQ(result, S_OK);
    ASSERT_EQ(detector_.As(&data_), S_OK);
  }

  // Identifies the detector, loads the method and arms it, as the control's load and start do.
  void LoadAndArm(const std::u16string& method, BYTE byWire = 0) {
    ASSERT_EQ(detector_->Identify(u"DHCP", 1), S_OK);
    ASSERT_EQ(detector_->SetupMethod(method, 1, 0, u""), S_OK);
    // The detector is armed only after its conditions are reached, and the second wait makes sure
    // that a TriggerMethod right after this call finds it ready.
    ASSERT_TRUE(WaitForConditions());
    ASSERT_EQ(detector_->EnableRun(byWire, 0), S_OK);
    ASSERT_TRUE(WaitForState(kStateReadyToTrigger));
  }

  // One GetData call.
  std::vector<BYTE> Packet(LONG channel, LONG offered = 1000000, HRESULT expected = S_OK) {
    // The length goes in as the space offered and comes back as the bytes used, and the buffer is
    // cut to that. When a failure is expected the result is empty, whatever the call wrote.
    std::vector<BYTE> buffer(static_cast<std::size_t>(offered));
    LONG length = offered;
    EXPECT_EQ(data_->GetData(channel, &length, buffer.data()), expected);
    EXPECT_LE(length, offered);
    buffer.resize(expected == S_OK ? static_cast<std::size_t>(length) : 0);
    return buffer;
  }

  // Every data packet the channel holds now, after its header, joined.
  std::vector<BYTE> Drain(LONG channel, LONG offered = 1000000) {
    // Stops at the first empty packet and joins whatever arrives before it, so the header must
    // have been taken with Packet first. Do not use it on a detector stuck in its run, which keeps
    // making points.
    std::vector<BYTE> all;
    for (int packet = 0; packet < 100000; ++packet) {
      const std::vector<BYTE> bytes = Packet(channel, offered);
      if (bytes.empty()) break;
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
  }

  DetectorKind kind_;
  // Both pointers are null until CreateDetector has run, and each holds its own reference to the
  // one detector.
  ComPtr<IInstrument> detector_;
  ComPtr<IDetector> data_;
};

// The whole LC system: a UV detector under test, a pump and an autosampler that injects vial
// 1.A.1 of a one-compound table, drawing for 6 s and injecting for 3. The host's current sample
// names another vial, so the pump's stand-in cannot pass for the autosampler's injection.
class LcSystemTest : public SimulatedDetectorTest {
 protected:
  static constexpr char kLcTable[] =
      "column dead-volume 0.2 dwell-volume 0.1 plates 2000\n"
      "compound Caffeine kw 25 S 3.6 response 25\nband 273 12 1.0\n"
      "vial 1.A.1\nCaffeine 0.5\n";

  void SetUp() override {
    UseLcSampleTable(kLcTable);
    HostAcquires("9", 10);
    ASSERT_TRUE(platform::RegistrySetDword(HKEY_LOCAL_MACHINE, AutosamplerKey(), "DrawSeconds", 6));
    ASSERT_TRUE(
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, AutosamplerKey(), "InjectSeconds", 3));
  }

  // Loads the pump with a 3-minute gradient and the autosampler with a 3-minute method, and
  // waits until both are ready to trigger.
  void ArmPumpAndSampler() {
    ASSERT_EQ(platform::CreateComObject<inlet_sim::SimulatedPump>(
                  IidOf<IInstrument>(), pump_.PutVoid(), inlet_sim::CLSID_SimulatedPump),
              S_OK);
    ASSERT_EQ(pump_->Identify(u"", 1), S_OK);
    ASSERT_EQ(pump_->SetupMethod(RampMethod(3, 0.5, 5, 0.5, 95), 0, 0, u""), S_OK);
    ASSERT_EQ(pump_->EnableRun(0, 0), S_OK);
    ASSERT_EQ(platform::CreateComObject<inlet_sim::SimulatedAutosampler>(
                  IidOf<IInstrument>(), sampler_.PutVoid(), inlet_sim::CLSID_SimulatedAutosampler),
              S_OK);
    ASSERT_EQ(sampler_.As(&autosampler_), S_OK);
    ASSERT_EQ(sampler_->Identify(u"", 1), S_OK);
    ASSERT_EQ(sampler_->SetupMethod(AutosamplerMethodXml(3), 0, 0, u""), S_OK);
    ASSERT_EQ(sampler_->EnableRun(1, 0), S_OK);
    for (int i = 0; i < 1000 && (StateOf(pump_.Get()) != kStateReadyToTrigger ||
                                 StateOf(sampler_.Get()) != kStateReadyToTrigger);
         ++i)
      platform::Clock::SleepMs(kPollMs);
    ASSERT_EQ(StateOf(pump_.Get()), kStateReadyToTrigger);
    ASSERT_EQ(StateOf(sampler_.Get()), kStateReadyToTrigger);
  }

  ComPtr<IInstrument> pump_;
  ComPtr<IInstrument> sampler_;
  ComPtr<IAutosampler> autosampler_;
};

}  // namespace inlet_sim_test
