// The benchmark program's entry. Log entries go to a server that drops them (bench/BenchSupport.h),
// and the registry lives in memory, so a run neither measures file writes it did not ask for nor
// leaves an event log (or a registry file) in the working folder or the user's home.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "bench/BenchSupport.h"
#include "platform/registry/Registry.h"

int main(int argc, char** argv) {
  try {
    platform::InstallRegistry(std::make_shared<platform::RegistryHive>());
    bench::InstallDiscardingServer();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "inlet_bench: %s\n", e.what());
    return 1;
  }
}
