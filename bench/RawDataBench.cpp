// Readback points through the raw-data manager into a SQLite raw file: what a producer pays per
// point, and the end-to-end rate including the flush.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/rawdata/InletRawDataManager.h"
#include "platform/registry/Registry.h"

namespace {

void BM_ReadbackPoints(benchmark::State& state) {
  platform::ScopedRegistry registry;
  char pattern[] = "/tmp/inlet-bench-XXXXXX";
  const std::string root = mkdtemp(pattern) ? pattern : "/tmp";
  platform::RegistrySetString(HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings", "RawDataRoot",
                              root);
  const int points = static_cast<int>(state.range(0));
  int file = 0;
  for (auto _ : state) {
    CInletRawDataManager manager;
    CRawHandleReadback handle(1);
    const std::vector<std::string> names = {"Pressure"};
    CommonRawCommand::CRawCommandViewParamData view;
    view.units = "bar";
    view.scale = 1.0f;
    view.viewParam1 = 3;
    CommonRawCommand::RawCommandOpenChannelData open;
    open.handle = &handle;
    open.fileName = "Run" + std::to_string(++file);
    open.channelNames = &names;
    open.channelCount = 1;
    manager.AddOpenChannelCommand(open, &view);
    for (int i = 0; i < points; ++i) {
      CommonRawCommand::RawCommandWriteChannelScanData write;
      write.handle = &handle;
      write.channel = 1;
      write.time = static_cast<float>(i) / 600.0f;
      write.value = 100.0f + static_cast<float>(i % 7);
      manager.AddWriteScanChannelCommand(write);
    }
    CommonRawCommand::RawCommandCloseData close;
    close.handle = &handle;
    manager.AddCloseChannelCommand(close);
    manager.WaitForFlush(0xFFFFFFFFu);
  }
  state.SetItemsProcessed(state.iterations() * points);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_ReadbackPoints)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
