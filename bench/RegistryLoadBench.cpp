// Loading a large workstation file: registry-export text with many extra keys (one section and
// one value each, as an exported instrument tree holds them) or one key with many values, parsed
// and merged into a fresh hive as inlet-run loads its workstation. Loading must stay linear: a
// file of 300,000 extra keys loads in well under 2 s.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/text/Text.h"

namespace {

constexpr char kHeader[] = "Windows Registry Editor Version 5.00\n\n";

std::string ManyKeys(int count) {
  std::string text = kHeader;
  for (int i = 0; i < count; ++i)
    text += platform::StrFormat(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvan\\Extra\\Key%06d]\n\"Value\"=\"text %d\"\n\n", i, i);
  return text;
}

std::string ManyValues(int count) {
  std::string text = std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvan\\Extra]\n";
  for (int i = 0; i < count; ++i)
    text += platform::StrFormat("\"Value%06d\"=dword:%08x\n", i, static_cast<unsigned>(i));
  return text;
}

void Load(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto hive = std::make_shared<platform::RegistryHive>();
    hive->Import(text, "bench.reg", [] { return false; });
    benchmark::DoNotOptimize(hive.get());
    // The hive's tree is torn down outside the measured time, as a run keeps it to its end.
    state.PauseTiming();
    hive.reset();
    state.ResumeTiming();
  }
  state.counters["items_per_s"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_LoadKeys(benchmark::State& state) {
  Load(state, ManyKeys(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LoadKeys)
    ->Name("Registry/Load/Keys")
    ->ArgName("keys")
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(80000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond);

void BM_LoadValues(benchmark::State& state) {
  Load(state, ManyValues(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_LoadValues)
    ->Name("Registry/Load/Values")
    ->ArgName("values")
    ->Arg(20000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
