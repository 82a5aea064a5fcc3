// The detector data thread's packet path: parse, scale and queue analog points and spectral
// scans through a channel writer into the raw-data manager, with the manager's flush into a
// store that only counts. Items are points (analog) or scans (spectral).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "detector/DetectorChannelWriter.h"
#include "logging/InletEventLogger.h"
#include "platform/rawdata/InletRawDataManager.h"
#include "platform/rawdata/RawDataStore.h"
#include "platform/registry/Registry.h"

namespace {

// A store that accepts everything and keeps nothing, so the bench measures the producer side
// and the manager's queue.
class NullStore final : public platform::RawDataStore {
 public:
  platform::RawStoreResult OpenFunction(platform::RawHandleId, const std::string&, int,
                                        int) override {
    return {};
  }
  platform::RawStoreResult OpenChannels(platform::RawHandleId, platform::RawHandleKind, int,
                                        const std::string&,
                                        const std::vector<platform::RawChannelInfo>&) override {
    return {};
  }
  platform::RawStoreResult WriteScan(platform::RawHandleId, float, std::span<const float>,
                                     std::span<const float>, BYTE) override {
    return {};
  }
  platform::RawStoreResult WriteChannelPoints(platform::RawHandleId, int, std::span<const float>,
                                              std::span<const float>) override {
    return {};
  }
  platform::RawStoreResult Close(platform::RawHandleId, BYTE) override { return {}; }
  platform::RawStoreResult Commit() override { return {}; }
};

template <class T>
void Put(std::vector<BYTE>& bytes, T value) {
  const std::size_t at = bytes.size();
  bytes.resize(at + sizeof(T));
  std::memcpy(bytes.data() + at, &value, sizeof(T));
}
void PutText(std::vector<BYTE>& bytes, const char16_t* text) {
  for (; *text; ++text) Put(bytes, *text);
  Put(bytes, char16_t{0});
}

std::vector<BYTE> AnalogHeader() {
  std::vector<BYTE> b;
  Put<std::uint16_t>(b, 24);
  Put<std::uint8_t>(b, 1);
  Put<std::uint8_t>(b, 0);
  Put<std::uint8_t>(b, 0);
  for (int i = 0; i < 3; ++i) Put(b, 0.0f);
  PutText(b, u"AU");
  PutText(b, u"UV");
  return b;
}

std::vector<BYTE> SpectralHeader(int points) {
  std::vector<BYTE> b;
  Put<std::uint16_t>(b, 40);
  Put<std::uint8_t>(b, 3);
  Put<std::uint8_t>(b, 0);
  Put(b, 0.0f);
  Put(b, 0.0f);
  PutText(b, u"nm");
  PutText(b, u"AU");
  Put<std::uint8_t>(b, 0);
  Put<std::uint8_t>(b, 0);
  Put(b, 1.2f);    // z step
  Put(b, 190.3f);  // z start
  Put(b, 0.0f);
  PutText(b, u"PDA");
  Put<std::uint16_t>(b, static_cast<std::uint16_t>(points));
  return b;
}

void BM_AnalogPoints(benchmark::State& state) {
  platform::ScopedRegistry registry;
  const int points = static_cast<int>(state.range(0));
  CInletRawDataManager manager(std::make_shared<NullStore>());
  CRawHandleAnalog handle(1);
  CInletEventLogger logger("DetectorPacketBench");
  ChannelDescription channel;
  channel.number = 1;
  channel.type = kChannelTypeAnalog;
  channel.samplingRate = 20;
  channel.fullScale = 2;
  channel.units = u"AU";
  DetectorChannelWriter writer(channel, &handle, &manager, true, 1.0f, logger);
  const std::vector<BYTE> header = AnalogHeader();
  writer.Handle(header.data(), header.size());
  std::vector<BYTE> packet(static_cast<std::size_t>(points) * 4);
  for (int i = 0; i < points; ++i) {
    const float v = 0.001f * static_cast<float>(i);
    std::memcpy(packet.data() + 4 * i, &v, 4);
  }
  for (auto _ : state) benchmark::DoNotOptimize(writer.Handle(packet.data(), packet.size()));
  manager.WaitForFlush(0xFFFFFFFFu);
  state.SetItemsProcessed(state.iterations() * points);
}
BENCHMARK(BM_AnalogPoints)->Arg(10)->Arg(1000)->Arg(100000);

void BM_SpectralScans(benchmark::State& state) {
  platform::ScopedRegistry registry;
  const int points = static_cast<int>(state.range(0));
  const bool resample = state.range(1) != 0;
  constexpr int kScansPerPacket = 10;
  CInletRawDataManager manager(std::make_shared<NullStore>());
  CRawHandle handle;
  CInletEventLogger logger("DetectorPacketBench");
  ChannelDescription channel;
  channel.number = 2;
  channel.type = kChannelTypeSpectral;
  channel.fullScale = 1;
  DetectorChannelWriter writer(channel, &handle, &manager, true, resample ? 1.0f : 0.0f, logger);
  const std::vector<BYTE> header = SpectralHeader(points);
  writer.Handle(header.data(), header.size());
  std::vector<BYTE> packet;
  for (int s = 0; s < kScansPerPacket; ++s) {
    Put(packet, 0.01f * static_cast<float>(s));
    for (int i = 0; i < points; ++i) Put(packet, 0.5f + 0.001f * static_cast<float>(i));
  }
  for (auto _ : state) benchmark::DoNotOptimize(writer.Handle(packet.data(), packet.size()));
  manager.WaitForFlush(0xFFFFFFFFu);
  state.SetItemsProcessed(state.iterations() * kScansPerPacket);
}
BENCHMARK(BM_SpectralScans)->Args({256, 0})->Args({256, 1})->Args({1024, 0})->Args({1024, 1});

}  // namespace
