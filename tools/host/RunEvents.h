#pragma once
// What a run tells those who watch it: the list, each sample as it goes through its stages, each
// device's readings, the data as they reach the raw files, and warnings and errors. The host
// engine calls an observer; the progress display, the Python bindings and the live view are
// observers alike.
//
// Calls come from two threads: everything but OnData from the host thread, in order; OnData from
// the thread that writes the raw files. An observer must return quickly and never block the run:
// one that cannot keep up drops what it cannot hold, it does not wait.

#include <span>
#include <string>
#include <vector>

#include "tools/host/Device.h"
#include "tools/host/Progress.h"
#include "tools/host/SampleList.h"
#include "tools/host/Summary.h"

namespace inlet_run {

// Where one sample stands. kWaiting until its turn; kInjecting from its load until every device
// runs (an autosampler drawing and injecting, a GC coming to its initial conditions); kRunning
// until its end; then one of the three ends.
enum class SampleStage { kWaiting, kInjecting, kRunning, kOk, kFailed, kInterrupted };

inline const char* SampleStageName(SampleStage stage) {
  switch (stage) {
    case SampleStage::kWaiting:
      return "waiting";
    case SampleStage::kInjecting:
      return "injecting";
    case SampleStage::kRunning:
      return "running";
    case SampleStage::kOk:
      return "ok";
    case SampleStage::kFailed:
      return "failed";
    case SampleStage::kInterrupted:
      return "interrupted";
  }
  return "waiting";
}

struct ListStartedEvent {
  std::string workstation;  // the workstation file
  std::string sampleList;   // the sample list file
  std::string outDir;       // where the outputs go
  double speed = 1;         // clock speed
  std::vector<Sample> samples;
  // The instruments driven, in the order of the summary's devices.
  std::vector<Instrument> instruments;
};

struct SampleEvent {
  int number = 0;  // from 1, in the list's order
  SampleStage stage = SampleStage::kWaiting;
  ListStatus list;  // where the whole list stands after this change
  // Set when the sample ends (kOk, kFailed, kInterrupted): the summary's entry for it, with the
  // raw file, exports and experiment record relative to the output folder.
  const SampleResult* result = nullptr;
};

// One device's status poll during a sample.
struct DeviceEvent {
  int number = 0;  // the sample
  std::string key;
  std::string label;
  std::string kind;
  DeviceReading reading;
  float methodLength = 0;  // minutes
  std::string warning;     // the latest warning of the instrument's error list, if any
};

// Data on their way into a sample's raw file. The spans are valid only during the call.
struct DataEvent {
  std::string hostFile;  // the raw file as the host names it
  std::string channel;   // the channel's name; "" for a spectral function
  std::string units;
  bool spectral = false;
  // A channel's points: times (minutes) and values. A spectral scan: one time, x and y.
  std::span<const float> times;
  std::span<const float> values;
  float scanTime = 0;
  std::span<const float> x;
};

enum class MessageLevel { kInformation, kWarning, kError };

struct MessageEvent {
  int number = 0;      // the sample; 0 outside a sample
  std::string device;  // the device's label; empty for the run itself
  MessageLevel level = MessageLevel::kInformation;
  std::string text;  // as inlet-run prints it
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void OnListStarted(const ListStartedEvent& /*event*/) {}
  virtual void OnSample(const SampleEvent& /*event*/) {}
  virtual void OnDevice(const DeviceEvent& /*event*/) {}
  virtual void OnData(const DataEvent& /*event*/) {}
  virtual void OnMessage(const MessageEvent& /*event*/) {}
  // The run has ended and the summary is written (or could not be).
  virtual void OnListEnded(const RunSummary& /*summary*/, int /*exitStatus*/) {}
};

}  // namespace inlet_run
