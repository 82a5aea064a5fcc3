// The detector data thread's packet path: parse, scale and queue analog points and spectral
// scans through a channel writer into the raw-data manager, with the manager's flush into a
// store that keeps nothing, beside memcpy of the same packet bytes (names end in /inlet or
// /memcpy; scripts/bench pairs them by bytes per second). Last, a one-hour PDA run and a 20 Hz
// UV channel written through the writers into a raw file, with the process's CPU time.

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "detector/DetectorChannelWriter.h"
#include "detector/ZeroedBuffer.h"
#include "logging/InletEventLogger.h"
#include "platform/registry/Registry.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawDataStore.h"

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

// Appends the value's raw bytes in host order with no padding. The argument's type sets the field
// width: 0.0f adds 4 bytes, 0.0 would add 8. memcpy is needed because fields can fall on odd
// offsets, such as the first float of AnalogHeader at offset 5.
template <class T>
void Put(std::vector<BYTE>& bytes, T value) {
  const std::size_t at = bytes.size();
  bytes.resize(at + sizeof(T));
  std::memcpy(bytes.data() + at, &value, sizeof(T));
}
// The terminator is part of the field: "AU" takes 6 bytes, two for each letter and two for the
// zero.
void PutText(std::vector<BYTE>& bytes, const char16_t* text) {
  for (; *text; ++text) Put(bytes, *text);
  Put(bytes, char16_t{0});
}

// Comes to 29 bytes: 5 of integers, 12 of floats and 6 for each text. The integer types are
// spelled out because a plain literal would be written as a 4-byte int and shift all that follows.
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

// Comes to 48 bytes, with the point count in the last two, at offset 46. That count must match the
// `points` given to SpectralPacket, and being 16 bits wide it can't exceed 65535.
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

// Points are bare 4-byte floats with no time beside them, so 1000 points make 4000 bytes.
std::vector<BYTE> AnalogPacket(int points) {
  std::vector<BYTE> packet(static_cast<std::size_t>(points) * 4);
  for (int i = 0; i < points; ++i) {
    const float v = 0.001f * static_cast<float>(i);
    std::memcpy(packet.data() + 4 * i, &v, 4);
  }
  return packet;
}

constexpr int kScansPerPacket = 10;

// Each scan is one leading float followed by `points` values, so a packet has scans * (points + 1)
// * 4 bytes: 10 scans of 256 points make 10280.
std::vector<BYTE> SpectralPacket(int points, int scans) {
  std::vector<BYTE> packet;
  for (int s = 0; s < scans; ++s) {
    Put(packet, 0.01f * static_cast<float>(s));
    for (int i = 0; i < points; ++i) Put(packet, 0.5f + 0.001f * static_cast<float>(i));
  }
  return packet;
}

ChannelDescription AnalogChannel() {
  ChannelDescription channel;
  channel.number = 1;
  channel.type = kChannelTypeAnalog;
  channel.samplingRate = 20;
  channel.fullScale = 2;
  channel.units = u"AU";
  return channel;
}

ChannelDescription SpectralChannel() {
  ChannelDescription channel;
  channel.number = 2;
  channel.type = kChannelTypeSpectral;
  channel.fullScale = 1;
  return channel;
}

void BM_AnalogInlet(benchmark::State& state) {
  // Declaration order is lifetime order: the registry outlives the manager and logger, and the
  // writer, which is given pointers to the handle and manager, goes first.
  platform::ScopedRegistry registry;
  const int points = static_cast<int>(state.range(0));
  CInletRawDataManager manager(std::make_shared<NullStore>());
  CRawHandleAnalog handle(1);
  CInletEventLogger logger("DetectorPacketBench");
  DetectorChannelWriter writer(AnalogChannel(), &handle, &manager, true, 1.0f, logger);
  const std::vector<BYTE> header = AnalogHeader();
  // The header goes in once, ahead of the timed loop, so that the loop measures data packets
  // alone.
  writer.Handle(header.data(), header.size());
  const std::vector<BYTE> packet = AnalogPacket(points);
  for (auto _ : state) benchmark::DoNotOptimize(writer.Handle(packet.data(), packet.size()));
  // Draining the queue falls outside the timed loop; the figures are the cost to the thread that
  // delivers packets, not the time until the store has everything.
  manager.WaitForFlush(0xFFFFFFFFu);
  state.SetItemsProcessed(state.iterations() * points);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packet.size()));
}

void BM_SpectralInlet(benchmark::State& state) {
  platform::ScopedRegistry registry;
  const int points = static_cast<int>(state.range(0));
  // The second argument selects the writer's resampling factor below: 1 passes 1.0f, 0 passes
  // 0.0f.
  const bool resample = state.range(1) != 0;
  CInletRawDataManager manager(std::make_shared<NullStore>());
  CRawHandle handle;
  CInletEventLogger logger("DetectorPacketBench");
  DetectorChannelWriter writer(SpectralChannel(), &handle, &manager, true, resample ? 1.0f : 0.0f,
                               logger);
  const std::vector<BYTE> header = SpectralHeader(points);
  writer.Handle(header.data(), header.size());
  const std::vector<BYTE> packet = SpectralPacket(points, kScansPerPacket);
  for (auto _ : state) benchmark::DoNotOptimize(writer.Handle(packet.data(), packet.size()));
  manager.WaitForFlush(0xFFFFFFFFu);
  // Items are scans here, 10 for each packet, whereas the analog bench counts points; compare the
  // two by bytes, not by items.
  state.SetItemsProcessed(state.iterations() * kScansPerPacket);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packet.size()));
}

// The peer: the packet's bytes copied once into a buffer that stays.
void Copy(benchmark::State& state, const std::vector<BYTE>& packet) {
  // The vector's zero fill touches the target's pages before timing starts, so first-touch page
  // faults don't count against memcpy.
  std::vector<BYTE> to(packet.size());
  for (auto _ : state) {
    std::memcpy(to.data(), packet.data(), packet.size());
    // Makes the compiler assume the copied bytes are read; otherwise it could drop copies whose
    // result goes unused.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(packet.size()));
}
// Uses the same packet builder and sizes as the inlet bench, so both sides report the same bytes
// for each iteration.
void BM_AnalogMemcpy(benchmark::State& state) {
  Copy(state, AnalogPacket(static_cast<int>(state.range(0))));
}
void BM_SpectralMemcpy(benchmark::State& state) {
  Copy(state, SpectralPacket(static_cast<int>(state.range(0)), kScansPerPacket));
}

// One read's buffer reset, with `written` bytes of answer since the last: zeroing the whole
// packet buffer against returning only the written pages to zero.
constexpr std::size_t kPacketBufferBytes = 1000000;
void BM_BufferClearMemset(benchmark::State& state) {
  std::vector<BYTE> buffer(kPacketBufferBytes);
  // Must not exceed kPacketBufferBytes, as the memset below has no bound of its own; the largest
  // registered size equals it.
  const auto written = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // Plays the part of the detector's answer and dirties the same bytes in both variants, so the
    // difference between them is the clearing alone. With 64 bytes written, the next line still
    // zeroes all 1000000.
    std::memset(buffer.data(), 0xa5, written);
    std::memset(buffer.data(), 0, buffer.size());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}
void BM_BufferClearPages(benchmark::State& state) {
  ZeroedBuffer buffer(kPacketBufferBytes);
  const auto written = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::memset(buffer.data(), 0xa5, written);
    // The count has to cover everything written since the last Clear; too small a value could
    // leave 0xa5 bytes in pages that weren't reset.
    buffer.Clear(written);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BufferClearMemset)
    ->Name("Detector/BufferClear/memset")
    ->ArgName("written")
    ->Arg(64)
    ->Arg(4096)
    ->Arg(100000)
    ->Arg(1000000);
BENCHMARK(BM_BufferClearPages)
    ->Name("Detector/BufferClear/pages")
    ->ArgName("written")
    ->Arg(64)
    ->Arg(4096)
    ->Arg(100000)
    ->Arg(1000000);

BENCHMARK(BM_AnalogInlet)
    ->Name("Detector/Analog/inlet")
    ->ArgName("points")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000);
BENCHMARK(BM_AnalogMemcpy)
    ->Name("Detector/Analog/memcpy")
    ->ArgName("points")
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000);
BENCHMARK(BM_SpectralInlet)
    ->Name("Detector/Spectral/inlet")
    ->ArgNames({"points", "resample"})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Args({1024, 0})
    ->Args({1024, 1});
// There is no resample argument, so each size here is the peer of two inlet rows, with and without
// resampling.
BENCHMARK(BM_SpectralMemcpy)
    ->Name("Detector/Spectral/memcpy")
    ->ArgName("points")
    ->Arg(256)
    ->Arg(1024);

// Sums the CPU time of all threads in the process, so the raw-data worker's share is included and
// the result can exceed wall time.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One hour of a PDA (1 scan/s, 106 wavelengths, one scan per packet, resampled) and a 20 Hz UV
// channel (one second of points per packet) into one raw file, from the headers to the flush.
void BM_HourRun(benchmark::State& state) {
  // Declared first, so the folder is removed last, after the manager in the loop's inner block has
  // gone.
  bench::TempFolder folder;
  platform::ScopedRegistry registry;
  // Set before any manager is constructed, so that the raw files go to the temporary folder.
  platform::RegistrySetString(HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings", "RawDataRoot",
                              folder.path().string());
  constexpr int kPdaPoints = 106;
  const std::vector<BYTE> uvHeader = AnalogHeader();
  const std::vector<BYTE> pdaHeader = SpectralHeader(kPdaPoints);
  // 20 points are one second at 20 Hz (80 bytes); the PDA packet below is one scan of 107 floats
  // (428 bytes).
  const std::vector<BYTE> uvPacket = AnalogPacket(20);
  const std::vector<BYTE> pdaPacket = SpectralPacket(kPdaPoints, 1);
  int run = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double cpuStart = ProcessCpuSeconds();
    {
      // The block ends before the second CPU reading, so the destructors of the writers, logger
      // and manager are charged to the run too.
      CInletRawDataManager manager;
      CInletEventLogger logger("DetectorPacketBench");
      CRawHandleAnalog uvHandle(1);
      CRawHandle pdaHandle;
      // Both channels share one name within an iteration, and the counter gives each iteration its
      // own: Hour1, Hour2, Hour3.
      const std::string file = "Hour" + std::to_string(++run);
      const std::vector<std::string> names = {"UV 254 nm"};
      CommonRawCommand::CRawCommandViewParamData view;
      view.units = "AU";
      view.scale = 1.0f;
      CommonRawCommand::RawCommandOpenChannelData openUv;
      openUv.handle = &uvHandle;
      openUv.fileName = file;
      openUv.channelNames = &names;
      openUv.channelCount = 1;
      // Both opens are queued before the writers see a packet, so they stand ahead of the data in
      // the manager's queue.
      manager.AddOpenChannelCommand(openUv, &view);
      CommonRawCommand::RawCommandOpenData openPda;
      openPda.handle = &pdaHandle;
      openPda.fileName = file;
      openPda.range1 = 190;
      openPda.range2 = 400;
      manager.AddOpenCommand(openPda);
      DetectorChannelWriter uv(AnalogChannel(), &uvHandle, &manager, true, 0.0f, logger);
      DetectorChannelWriter pda(SpectralChannel(), &pdaHandle, &manager, true, 1.0f, logger);
      uv.Handle(uvHeader.data(), uvHeader.size());
      pda.Handle(pdaHeader.data(), pdaHeader.size());
      // Each pass is one second of the run, fed without pauses: in all 72000 UV points and 3600
      // scans.
      for (int s = 0; s < 3600; ++s) {
        uv.Handle(uvPacket.data(), uvPacket.size());
        pda.Handle(pdaPacket.data(), pdaPacket.size());
      }
      // Queued after the last packet, so the closes follow all data. Each handle is closed by the
      // counterpart of its open: the channel command for UV, the plain one for the PDA.
      CommonRawCommand::RawCommandCloseData close;
      close.handle = &uvHandle;
      manager.AddCloseChannelCommand(close);
      close.handle = &pdaHandle;
      manager.AddCloseCommand(close);
      manager.WaitForFlush(0xFFFFFFFFu);
      // Read only after the flush, since a queued command can fail later than the call that added
      // it.
      if (manager.ErrorCount() != 0) state.SkipWithError(manager.LastError().c_str());
    }
    cpu += ProcessCpuSeconds() - cpuStart;
  }
  // The mean for one simulated hour: 1.5 s of CPU over 3 iterations gives 0.5.
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HourRun)->Name("Detector/HourRun/inlet")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
