#pragma once
// What the live view shows, kept up to date by the run's events: the sample list, each
// instrument's latest reading, the messages, and the current sample's chromatograms, spectrum
// and max-plot. Everything is bounded: chromatograms are thinned per channel (MinMaxSeries),
// the spectrum is the latest scan only, and the messages keep the latest few hundred.
//
// The observer calls take one mutex for a few microseconds and never wait on anything else, so
// the run (and the raw-data writer's thread) is not slowed by whoever looks. The views are read
// as JSON: all of it (State) or what changed since a cursor (Changes).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/host/RunEvents.h"
#include "tools/live/Series.h"

namespace inlet_live {

struct ModelLimits {
  std::size_t pointsPerChannel = 2000;
  std::size_t spectrumPoints = 1024;
  std::size_t messages = 200;
};

class LiveModel : public inlet_run::RunObserver {
 public:
  explicit LiveModel(ModelLimits limits = {});

  // Called after each change, on the thread that made it, without the model's lock held. It
  // must return at once (the server only raises a flag).
  void SetOnChange(std::function<void()> onChange);

  void OnListStarted(const inlet_run::ListStartedEvent& event) override;
  void OnSample(const inlet_run::SampleEvent& event) override;
  void OnDevice(const inlet_run::DeviceEvent& event) override;
  void OnData(const inlet_run::DataEvent& event) override;
  void OnMessage(const inlet_run::MessageEvent& event) override;
  void OnListEnded(const inlet_run::RunSummary& summary, int exitStatus) override;

  // Where each part of the view stood when it was last read.
  struct Cursor {
    std::uint64_t samples = 0;
    std::uint64_t list = 0;
    std::uint64_t devices = 0;
    std::uint64_t messages = 0;
    std::uint64_t spectrum = 0;
    std::uint64_t chartEpoch = 0;
    std::map<std::string, std::uint64_t> charts;
  };

  // The whole view; `cursor` (if given) is set to where it stands.
  nlohmann::json State(Cursor* cursor = nullptr) const;
  // What changed since `cursor`, which moves on; null when nothing did.
  nlohmann::json Changes(Cursor* cursor) const;

  // The output folder; empty before the list starts.
  std::string OutDir() const;
  // The raw file (relative to the output folder) of an ended sample; empty when it has none.
  std::string RawFileOf(int number) const;
  bool Ended() const;

 private:
  struct SampleView {
    int number = 0;
    std::string name, vial, raw;
    double volume = 0;
    std::string stage = "waiting";
    std::string error, rawFile, record, startedAt, endedAt;
    std::vector<std::string> exports;
    std::uint64_t version = 0;
  };
  struct DeviceView {
    std::string key, label, kind, state, errorText, warning;
    bool running = false, error = false, polled = false;
    int sample = 0;
    float runTime = 0, methodLength = 0;
    std::vector<std::pair<std::string, std::string>> fields;
    std::optional<inlet_run::GcStatusReading> gc;
  };
  struct Message {
    std::uint64_t seq = 0;
    std::string at, device, level, text;
    int sample = 0;
  };
  struct Chart {
    std::string units;
    std::map<std::string, MinMaxSeries> series;
    std::uint64_t version = 0;
  };

  void Changed();
  void Touch(SampleView& sample);
  void ApplyResult(SampleView& view, const inlet_run::SampleResult& result);
  void StartFile(const std::string& hostFile);
  static nlohmann::json SampleJson(const SampleView& sample);
  nlohmann::json ListJson() const;
  nlohmann::json DevicesJson() const;
  static nlohmann::json MessageJson(const Message& message);
  // The points are copied under the lock and written as JSON after it, so that the observer's
  // calls never wait for the text to be made.
  struct SeriesCopy {
    std::string name;
    std::vector<float> times, values;
    std::uint64_t received = 0;
  };
  struct ChartCopy {
    std::string id, units;
    std::vector<SeriesCopy> series;
  };
  struct SpectrumCopy {
    std::vector<float> maxTimes, maxValues;
    bool hasScan = false;
    float time = 0;
    std::vector<float> x, y;
  };
  static ChartCopy CopyChart(const std::string& id, const Chart& chart);
  SpectrumCopy CopySpectrum() const;
  static nlohmann::json ChartJson(const ChartCopy& chart);
  static nlohmann::json SpectrumJson(const SpectrumCopy& spectrum);

  const ModelLimits limits_;
  std::mutex hookMutex_;
  std::function<void()> onChange_;  // guarded by hookMutex_

  mutable std::mutex mutex_;
  // Everything below is guarded by mutex_.
  std::uint64_t clock_ = 0;  // version counter shared by every part
  bool started_ = false, ended_ = false;
  int exitStatus_ = 0;
  std::string workstation_, sampleList_, outDir_, startedAt_, endedAt_;
  double speed_ = 1;
  std::vector<SampleView> samples_;
  std::uint64_t samplesVersion_ = 0;
  inlet_run::ListStatus status_;
  int current_ = 0;
  std::uint64_t listVersion_ = 0;
  std::vector<DeviceView> devices_;
  std::uint64_t devicesVersion_ = 0;
  std::deque<Message> messages_;
  std::uint64_t messageSeq_ = 0;
  // The current raw file's chromatograms, one chart per unit (each its own axis).
  std::string hostFile_;
  std::uint64_t chartEpoch_ = 0;
  std::map<std::string, Chart> charts_;
  // The latest scan and the max-plot (each scan's highest value against its time).
  float scanTime_ = 0;
  std::vector<float> scanX_, scanY_;
  bool hasScan_ = false;
  MinMaxSeries maxPlot_;
  std::uint64_t spectrumVersion_ = 0;
};

// UTC, ISO 8601, to the second.
std::string UtcText(std::chrono::system_clock::time_point at);

}  // namespace inlet_live
