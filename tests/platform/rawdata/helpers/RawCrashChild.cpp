// The writer the raw-store crash test kills: it writes readback channels, spectra and analog
// points into one raw file through the raw-data manager, flushes after every batch, and after
// each flush writes to stdout one line with how much has been flushed:
// "<readback points per channel> <spectra> <analog points>". It runs until it is killed.
//
// Usage: inlet_raw_crash_child HOST-FILE-NAME (below INLET_DATA_ROOT)

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rawdata/InletRawDataManager.h"

namespace {

using namespace CommonRawCommand;

constexpr int kReadbackBatch = 16;
constexpr int kSpectrumPoints = 64;
constexpr int kAnalogBatch = 4;
// Clock milliseconds; the parent's own limit ends a child that stops reporting.
constexpr unsigned long kFlushMs = 10UL * 60 * 1000;

bool Flushed(CInletRawDataManager& manager) {
  if (manager.WaitForFlush(kFlushMs) != 1 || manager.ErrorCount() != 0) {
    std::fprintf(stderr, "crash child: flush failed: %s\n", manager.LastError().c_str());
    return false;
  }
  return true;
}

bool Report(long readback, long spectra, long analog) {
  char line[96];
  const int length = std::snprintf(line, sizeof line, "%ld %ld %ld\n", readback, spectra, analog);
  // One write per line, so a line is either whole in the pipe or not there at all.
  return length > 0 && ::write(STDOUT_FILENO, line, static_cast<std::size_t>(length)) == length;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s HOST-FILE-NAME\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  CInletRawDataManager manager;
  CRawHandleReadback readback(1);
  CRawHandleAnalog analog(2);
  CRawHandle spectral;

  const std::vector<std::string> readbackNames = {"Pressure", "Flow"};
  const CRawCommandViewParamData readbackViews[] = {{"bar", 1.0f, 3, 0, 0},
                                                    {"mL/min", 1.0f, 3, 0, 0}};
  const std::vector<std::string> analogNames = {" (1) UV 254"};
  const CRawCommandViewParamData analogView[] = {{"AU", 1.0f, 3, 0, 1}};
  manager.AddOpenChannelCommand({&readback, file, &readbackNames, 2}, readbackViews);
  manager.AddOpenChannelCommand({&analog, file, &analogNames, 1}, analogView);
  manager.AddOpenCommand({&spectral, file, 190, 190 + kSpectrumPoints - 1});
  if (!Flushed(manager) || !readback.IsOpen() || !analog.IsOpen() || !spectral.IsOpen()) return 1;

  // Every value is its own sequence number, so the reader can tell a point from a damaged one.
  long readbackPoints = 0, spectra = 0, analogPoints = 0;
  std::vector<float> times(kReadbackBatch), values(kReadbackBatch);
  std::vector<float> x(kSpectrumPoints), y(kSpectrumPoints);
  for (int k = 0; k < kSpectrumPoints; ++k) x[static_cast<std::size_t>(k)] = 190.0f + k;
  if (!Report(0, 0, 0)) return 1;
  for (;;) {
    for (int k = 0; k < kReadbackBatch; ++k) {
      const long seq = readbackPoints + k;
      times[static_cast<std::size_t>(k)] = static_cast<float>(seq) / 600.0f;
      values[static_cast<std::size_t>(k)] = static_cast<float>(seq);
    }
    for (int channel = 1; channel <= 2; ++channel) {
      manager.AddWriteMultipleScansChannelCommand(
          {&readback, channel, kReadbackBatch, times.data(), values.data()});
    }
    y.assign(kSpectrumPoints, static_cast<float>(spectra));
    manager.AddWriteScanCommand(
        {&spectral, static_cast<float>(spectra), kSpectrumPoints, x.data(), y.data(), 0});
    for (int k = 0; k < kAnalogBatch; ++k) {
      const long seq = analogPoints + k;
      manager.AddWriteScanChannelCommand(
          {&analog, 1, static_cast<float>(seq) / 600.0f, static_cast<float>(seq)});
    }
    if (!Flushed(manager)) return 1;
    readbackPoints += kReadbackBatch;
    spectra += 1;
    analogPoints += kAnalogBatch;
    if (!Report(readbackPoints, spectra, analogPoints)) return 1;
  }
}
