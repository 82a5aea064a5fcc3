// The detector data thread's header and packet parsing, fed by the GetData answers of a fake
// component: the channel (analog, spectral or another type), its first packet the header, then
// packets whose lengths fall around the scan stride, short, misreported or failed. What the
// channel writer hands the raw-data manager is checked against the store's contract.
//
// The input is read front to back (missing bytes read as 0):
//   u8 type (0 analog, 1 spectral, else type 2), u8 units (AU, LSU, mAU, none), u8 flags
//   (bit 0 acquiring, bit 1 resampling switch on, bit 2 full scale 0), f32 sampling rate,
//   f32 full scale; then packets, each u8 kind and its fields:
//   kind % 4 == 0: u16 length, that many bytes
//   kind % 4 == 1: u8 scans, i8 offset: scans * stride + offset bytes (stride: a scan's bytes)
//   kind % 4 == 2: u16 length, that many bytes, u32 the length the component claims
//   kind % 4 == 3: the call fails

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "detector/DetectorChannelWriter.h"
#include "detector/ZeroedBuffer.h"
#include "fuzz/support/FuzzSupport.h"
#include "logging/InletEventLogger.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawCommands.h"
#include "rawdata/RawHandles.h"
#include "tests/support/FakeInstrument.h"

namespace {

// Smaller than the data thread's buffer, which only sets how much one answer can carry.
constexpr LONG kBufferBytes = 64 * 1024;
constexpr int kMostPackets = 64;
// Clock milliseconds; far more than a flush of one input takes, so only a hang reaches it.
constexpr unsigned long kFlushLimitMs = 600000;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return at_ >= size_; }
  template <class T>
  T Take() {
    T value{};
    std::uint8_t bytes[sizeof(T)] = {};
    for (std::size_t i = 0; i < sizeof(T) && at_ < size_; ++i) bytes[i] = data_[at_++];
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  std::vector<BYTE> Bytes(std::size_t count) {
    std::vector<BYTE> bytes(count, 0);
    for (std::size_t i = 0; i < count && at_ < size_; ++i) bytes[i] = data_[at_++];
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Setup {
  Setup() { inlet_fuzz::SetUpEnvironment({"CCorvanGenDetectorPlugInCtrl Generic Data Thread"}); }
  std::shared_ptr<inlet_test::FakeInstrumentScript> script =
      std::make_shared<inlet_test::FakeInstrumentScript>();
  ComPtr<IDetector> detector;
  std::shared_ptr<inlet_fuzz::CheckingRawData> store =
      std::make_shared<inlet_fuzz::CheckingRawData>();
  CInletRawDataManager manager{store};
  CInletEventLogger logger{"CCorvanGenDetectorPlugInCtrl Generic Data Thread"};
};

Setup& TheSetup() {
  static Setup setup;
  if (!setup.detector) {
    ComPtr<IInstrument> instrument = inlet_test::MakeFakeInstrument(setup.script);
    inlet_fuzz::Check(SUCCEEDED(instrument.As(&setup.detector)), "the fake offers no detector");
  }
  return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Setup& setup = TheSetup();
  setup.script->GetData.Clear();
  setup.script->ClearLog();
  Reader input(data, size);

  ChannelDescription channel;
  channel.number = 1;
  const std::uint8_t type = input.Take<std::uint8_t>();
  channel.type = type == 0 ? kChannelTypeAnalog : type == 1 ? kChannelTypeSpectral : 2;
  static const char16_t* const kUnits[] = {u"AU", u"LSU", u"mAU", u""};
  channel.units = kUnits[input.Take<std::uint8_t>() % 4];
  const std::uint8_t flags = input.Take<std::uint8_t>();
  channel.samplingRate = input.Take<float>();
  channel.fullScale = input.Take<float>();
  if (flags & 4) channel.fullScale = 0.0f;
  channel.name = u"Fuzz";
  const bool acquiring = (flags & 1) != 0;
  const float interpolation = (flags & 2) ? 1.0f : 0.0f;

  // The handle opened as the acquisition opens it.
  std::unique_ptr<CRawHandleBase> handle;
  if (channel.type == kChannelTypeAnalog) {
    auto analog = std::make_unique<CRawHandleAnalog>(1);
    const std::vector<std::string> names = {" (2) Fuzz"};
    CommonRawCommand::CRawCommandViewParamData view;
    view.units = "AU";
    view.scale = 1.0f;
    view.viewParam1 = 3;
    CommonRawCommand::RawCommandOpenChannelData open;
    open.handle = analog.get();
    open.fileName = "run1.raw";
    open.channelNames = &names;
    open.channelCount = 1;
    setup.manager.AddOpenChannelCommand(open, &view);
    handle = std::move(analog);
  } else if (channel.type == kChannelTypeSpectral) {
    auto spectral = std::make_unique<CRawHandle>();
    CommonRawCommand::RawCommandOpenData open;
    open.handle = spectral.get();
    open.fileName = "run1.raw";
    open.range1 = 190;
    open.range2 = 400;
    setup.manager.AddOpenCommand(open);
    handle = std::move(spectral);
  }
  inlet_fuzz::Check(setup.manager.WaitForFlush(kFlushLimitMs) == 1, "the channel did not open");

  {
    DetectorChannelWriter writer(channel, handle.get(), &setup.manager, acquiring, interpolation,
                                 setup.logger);
    ZeroedBuffer buffer(kBufferBytes);
    for (int packet = 0; packet < kMostPackets && !input.AtEnd(); ++packet) {
      const std::uint8_t kind = input.Take<std::uint8_t>();
      switch (kind % 4) {
        case 0: {
          const std::size_t length = input.Take<std::uint16_t>();
          setup.script->GetData.Push(inlet_test::DataResult(S_OK, input.Bytes(length)));
          break;
        }
        case 1: {
          const std::size_t scans = input.Take<std::uint8_t>();
          const int offset = input.Take<std::int8_t>();
          const std::size_t stride =
              channel.type == kChannelTypeSpectral && writer.HeaderSeen()
                  ? (static_cast<std::size_t>(writer.Header().pointCount) + 1) * sizeof(float)
                  : sizeof(float);
          const long long length = static_cast<long long>(scans * stride) + offset;
          setup.script->GetData.Push(inlet_test::DataResult(
              S_OK, input.Bytes(static_cast<std::size_t>(length > 0 ? length : 0))));
          break;
        }
        case 2: {
          const std::size_t length = input.Take<std::uint16_t>();
          std::vector<BYTE> bytes = input.Bytes(length);
          const auto claimed = input.Take<std::int32_t>();
          setup.script->GetData.Push(inlet_test::DataResult(S_OK, std::move(bytes), claimed));
          break;
        }
        default:
          setup.script->GetData.Push(inlet_test::DataResult(E_FAIL));
          break;
      }
      // As the data thread reads a channel.
      buffer.Clear();
      LONG length = kBufferBytes;
      if (FAILED(setup.detector->GetData(channel.number, &length, buffer.data()))) continue;
      if (length <= 0) continue;
      if (length > kBufferBytes) length = kBufferBytes;
      const int counted = writer.Handle(buffer.data(), static_cast<std::size_t>(length));
      inlet_fuzz::Check(counted >= 0, "a packet counted " + std::to_string(counted));
      writer.TakeError();
    }
    writer.LogDropped();
  }

  if (handle) {
    CommonRawCommand::RawCommandCloseData close;
    close.handle = handle.get();
    close.flag = 1;
    if (channel.type == kChannelTypeAnalog) {
      setup.manager.AddCloseChannelCommand(close);
    } else {
      setup.manager.AddCloseCommand(close);
    }
  }
  inlet_fuzz::Check(setup.manager.WaitForFlush(kFlushLimitMs) == 1, "the writes did not flush");
  return 0;
}
