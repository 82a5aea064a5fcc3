/*
 * Keeps a picture of a run, built from its events, and gives it out as JSON, either whole or as
 * what changed since a reader last asked. The On... handlers update the picture under mutex_,
 * stamp the changed parts from the rising counter clock_, release the lock and then call the
 * change hook. State gives a reader everything and sets its Cursor to the stamps; Changes compares
 * those stamps with the present ones and moves the cursor on. Chart and spectrum points are copied
 * under the lock but turned into JSON after it, so that slow number formatting does not hold up
 * the handlers.
 */
#include "tools/live/LiveModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace inlet_live {

using nlohmann::json;

std::string UtcText(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  // The _r form fills the caller's own struct, so threads asking at once do not share a static
  // buffer.
  gmtime_r(&t, &tm);
  char text[32];
  // Whole seconds in UTC, such as "1970-01-01T00:00:00Z": 20 characters, well within the buffer.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

namespace {

const char* LevelName(inlet_run::MessageLevel level) {
  switch (level) {
    case inlet_run::MessageLevel::kInformation:
      return "information";
    case inlet_run::MessageLevel::kWarning:
      return "warning";
    case inlet_run::MessageLevel::kError:
      return "error";
  }
  // Reached by a value outside the enumeration, which is shown at the mildest level.
  return "information";
}

// A value the page can draw: JSON has no NaN or infinity.
json Number(double value) {
  return std::isfinite(value) ? json(value) : json(nullptr);
}

// A float as JSON in the fewest digits that still read back as the same float ("0.0083333",
// not the 17 digits of the double it widens to): a chart's text is a third as long.
json ShortNumber(float value) {
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  // One byte is held back for the terminating zero, which to_chars does not write and strtod
  // needs.
  const auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
  if (ec != std::errc()) return static_cast<double>(value);
  *end = '\0';
  // Reading the short text as a double is what shortens the output: 0.1f becomes the double 0.1,
  // where a plain widening would print as 0.10000000149011612.
  return std::strtod(text, nullptr);
}

json Floats(const std::vector<float>& values) {
  json array = json::array();
  // A value that is not finite still takes its place as null, so times and values keep matching by
  // position.
  for (const float value : values) array.push_back(ShortNumber(value));
  return array;
}

}  // namespace

LiveModel::LiveModel(ModelLimits limits) : limits_(limits), maxPlot_(limits.pointsPerChannel) {}

void LiveModel::SetOnChange(std::function<void()> onChange) {
  std::lock_guard lock(hookMutex_);
  onChange_ = std::move(onChange);
}

// Under its own lock, so that once SetOnChange returns the old hook is not running anywhere.
void LiveModel::Changed() {
  std::lock_guard lock(hookMutex_);
  // Runs on the thread that delivered the event, with hookMutex_ held and mutex_ free. The hook
  // may thus call State or Changes, but calling SetOnChange from inside it would deadlock.
  if (onChange_) onChange_();
}

// The caller holds mutex_. As the counter only rises, samplesVersion_ equals the stamp of the
// sample touched last, and one comparison tells Changes whether it must look through the samples.
void LiveModel::Touch(SampleView& sample) {
  sample.version = ++clock_;
  samplesVersion_ = sample.version;
}

void LiveModel::OnListStarted(const inlet_run::ListStartedEvent& event) {
  {
    std::lock_guard lock(mutex_);
    started_ = true;
    ended_ = false;
    workstation_ = event.workstation;
    sampleList_ = event.sampleList;
    outDir_ = event.outDir;
    speed_ = event.speed;
    startedAt_ = UtcText(std::chrono::system_clock::now());
    samples_.clear();
    for (std::size_t i = 0; i < event.samples.size(); ++i) {
      const inlet_run::Sample& sample = event.samples[i];
      SampleView& view = samples_.emplace_back();
      // Sample numbers start at 1, so number n sits at index n - 1; the handlers below rely on
      // this.
      view.number = static_cast<int>(i + 1);
      view.name = sample.data.sampleName;
      view.raw = sample.rawText;
      view.vial = sample.data.vial;
      view.volume = sample.data.injectionVolume;
      Touch(view);
    }
    // Clears the counts, finish time and interruption mark of an earlier list before the new total
    // goes in.
    status_ = {};
    status_.total = static_cast<int>(samples_.size());
    devices_.clear();
    for (const inlet_run::Instrument& instrument : event.instruments) {
      DeviceView& view = devices_.emplace_back();
      view.key = instrument.key;
      view.label = instrument.label;
      view.kind = inlet_run::DeviceKindName(instrument.kind);
      view.state = "idle";
    }
    // Devices and list facts share one stamp, taken after the samples have theirs; equal stamps do
    // no harm, since a cursor keeps a separate position for each part.
    devicesVersion_ = listVersion_ = ++clock_;
  }
  Changed();
}

// Leaves the stage and the stamp to the caller: OnSample words the stage from the event and
// OnListEnded from the final status, and both call Touch afterwards.
void LiveModel::ApplyResult(SampleView& view, const inlet_run::SampleResult& result) {
  view.error = result.error;
  view.rawFile = result.rawFile;
  view.record = result.experimentRecord;
  view.exports = result.exports;
  view.startedAt = result.startedAt;
  view.endedAt = result.endedAt;
}

void LiveModel::OnSample(const inlet_run::SampleEvent& event) {
  {
    std::lock_guard lock(mutex_);
    // A number outside the list is dropped before anything changes, and the return skips the
    // change hook too.
    if (event.number < 1 || static_cast<std::size_t>(event.number) > samples_.size()) return;
    SampleView& view = samples_[static_cast<std::size_t>(event.number - 1)];
    view.stage = inlet_run::SampleStageName(event.stage);
    if (event.result) ApplyResult(view, *event.result);
    Touch(view);
    status_ = event.list;
    // Other stages leave current_ alone, so it keeps naming the sample last injected or run until
    // another takes over or the list ends.
    if (event.stage == inlet_run::SampleStage::kInjecting ||
        event.stage == inlet_run::SampleStage::kRunning)
      current_ = event.number;
    // The list part carries the done and failed counts taken from this event, so it goes out again
    // with the sample.
    listVersion_ = ++clock_;
  }
  Changed();
}

void LiveModel::OnDevice(const inlet_run::DeviceEvent& event) {
  {
    std::lock_guard lock(mutex_);
    auto found = std::find_if(devices_.begin(), devices_.end(),
                              [&](const DeviceView& view) { return view.key == event.key; });
    if (found == devices_.end()) {
      // A device the list did not announce is added at the end on its first reading, so the order
      // of those already shown stays put.
      found = devices_.insert(devices_.end(), DeviceView{});
      found->key = event.key;
    }
    DeviceView& view = *found;
    view.label = event.label.empty() ? event.key : event.label;
    // An event without a kind keeps the one already known, for example from the list's start.
    if (!event.kind.empty()) view.kind = event.kind;
    view.sample = event.number;
    view.polled = true;
    view.state = event.reading.state;
    view.running = event.reading.running;
    view.error = event.reading.error;
    view.errorText = event.reading.errorText;
    view.runTime = event.reading.runTime;
    view.methodLength = event.methodLength;
    view.warning = event.warning;
    view.gc = event.reading.gc;
    // The fields are replaced as a whole: one missing from the new reading disappears from the
    // view.
    view.fields.clear();
    for (const inlet_run::ReadingField& field : event.reading.fields)
      view.fields.emplace_back(field.name, field.value);
    // Devices have one stamp between them, so a single reading makes Changes send the complete
    // device list.
    devicesVersion_ = ++clock_;
  }
  Changed();
}

// The caller holds mutex_. The new epoch tells readers to discard their charts, and the spectrum
// gets the same stamp so that its emptied state is sent as well.
void LiveModel::StartFile(const std::string& hostFile) {
  hostFile_ = hostFile;
  charts_.clear();
  chartEpoch_ = ++clock_;
  hasScan_ = false;
  scanX_.clear();
  scanY_.clear();
  maxPlot_.Clear();
  spectrumVersion_ = chartEpoch_;
}

void LiveModel::OnData(const inlet_run::DataEvent& event) {
  {
    std::lock_guard lock(mutex_);
    // Charts belong to one file at a time. A different name starts afresh, even when it is a file
    // seen before, whose points are gone by then.
    if (event.hostFile != hostFile_) StartFile(event.hostFile);
    if (event.spectral) {
      const std::size_t n = std::min(event.x.size(), event.values.size());
      // Wider scans are thinned to the highest value of each stretch: peaks stay.
      const std::size_t stride = (n + limits_.spectrumPoints - 1) / limits_.spectrumPoints;
      scanX_.clear();
      scanY_.clear();
      // NaN stands for "nothing seen yet". Comparisons with it are false, so the negated test
      // below accepts the first point: 3, 7, 5 gives 3, then 7, and stays at 7.
      float highest = NAN;
      // The stride is rounded up to stay within the limit: 1000 values with a limit of 400 give
      // (1000 + 399) / 400 = 3, hence 334 points, the last from a stretch of one. The limit must
      // be above zero because it divides.
      for (std::size_t i = 0; i < n; i += std::max<std::size_t>(stride, 1)) {
        std::size_t best = i;
        for (std::size_t j = i; j < std::min(n, i + stride); ++j)
          if (event.values[j] > event.values[best]) best = j;
        // Takes the x of the highest value, not of the stretch's start, so a peak stays at its
        // true position and the spacing may be uneven.
        scanX_.push_back(event.x[best]);
        scanY_.push_back(event.values[best]);
        if (!(event.values[best] <= highest)) highest = event.values[best];
      }
      scanTime_ = event.scanTime;
      hasScan_ = true;
      // An empty scan leaves `highest` at NaN and adds no point, though it still replaces the
      // latest scan.
      if (!std::isnan(highest)) maxPlot_.Add(event.scanTime, highest);
      spectrumVersion_ = ++clock_;
    } else {
      // Channels with the same units share a chart. The id is a made-up text when units are empty,
      // while chart.units stays empty.
      const std::string id = event.units.empty() ? std::string("(no units)") : event.units;
      Chart& chart = charts_[id];
      chart.units = event.units;
      auto series = chart.series.find(event.channel);
      if (series == chart.series.end())
        series = chart.series.emplace(event.channel, MinMaxSeries(limits_.pointsPerChannel)).first;
      // Times and values are paired up to the shorter of the two; a surplus on either side is
      // ignored.
      const std::size_t n = std::min(event.times.size(), event.values.size());
      for (std::size_t i = 0; i < n; ++i) series->second.Add(event.times[i], event.values[i]);
      chart.version = ++clock_;
    }
  }
  Changed();
}

void LiveModel::OnMessage(const inlet_run::MessageEvent& event) {
  {
    std::lock_guard lock(mutex_);
    Message& message = messages_.emplace_back();
    // Counts on when old messages are dropped. With a limit of 3 and five messages, 3, 4 and 5
    // remain, and a reader whose cursor is at 1 gets those three without message 2.
    message.seq = ++messageSeq_;
    message.at = UtcText(std::chrono::system_clock::now());
    message.device = event.device;
    message.level = LevelName(event.level);
    message.text = event.text;
    message.sample = event.number;
    while (messages_.size() > limits_.messages) messages_.pop_front();
  }
  Changed();
}

void LiveModel::OnListEnded(const inlet_run::RunSummary& summary, int exitStatus) {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    exitStatus_ = exitStatus;
    endedAt_ = UtcText(std::chrono::system_clock::now());
    // The summary has the final word on every sample, also one whose end no event told.
    for (const inlet_run::SampleResult& result : summary.samples) {
      if (result.number < 1 || static_cast<std::size_t>(result.number) > samples_.size()) continue;
      SampleView& view = samples_[static_cast<std::size_t>(result.number - 1)];
      ApplyResult(view, result);
      // A sample that was not run keeps the stage the events last gave it.
      if (result.status != inlet_run::SampleStatus::kNotRun)
        view.stage = inlet_run::SampleStatusName(result.status);
      // Samples named in the summary are stamped whether or not they differ, so the next Changes
      // sends them again.
      Touch(view);
    }
    status_.finish.reset();
    // Sets the mark but does not clear it, so an interruption already reported by a sample event
    // survives a summary without a signal.
    if (summary.signal != 0) status_.interrupted = true;
    // Zero means no sample, as numbers start at 1.
    current_ = 0;
    listVersion_ = ++clock_;
  }
  Changed();
}

json LiveModel::SampleJson(const SampleView& sample) {
  return {
      {"number", sample.number},   {"name", sample.name},           {"raw", sample.raw},
      {"vial", sample.vial},       {"volume", sample.volume},       {"stage", sample.stage},
      {"error", sample.error},     {"rawFile", sample.rawFile},     {"record", sample.record},
      {"exports", sample.exports}, {"startedAt", sample.startedAt}, {"endedAt", sample.endedAt}};
}

// Reads the members without locking, so the caller must hold mutex_; the same goes for DevicesJson
// and CopySpectrum.
json LiveModel::ListJson() const {
  return {{"started", started_},
          {"ended", ended_},
          {"exitStatus", ended_ ? json(exitStatus_) : json(nullptr)},
          {"workstation", workstation_},
          {"sampleList", sampleList_},
          {"outDir", outDir_},
          {"speed", speed_},
          {"startedAt", startedAt_},
          {"endedAt", endedAt_},
          {"done", status_.done},
          {"failed", status_.failed},
          {"total", status_.total},
          {"interrupted", status_.interrupted},
          {"finish", status_.finish ? json(UtcText(*status_.finish)) : json(nullptr)},
          {"current", current_}};
}

json LiveModel::DevicesJson() const {
  json list = json::array();
  for (const DeviceView& device : devices_) {
    // An array of name and value pairs keeps the order of the reading and any repeated names,
    // which a JSON object would not.
    json fields = json::array();
    for (const auto& [name, value] : device.fields)
      fields.push_back({{"name", name}, {"value", value}});
    json entry = {{"key", device.key},
                  {"label", device.label},
                  {"kind", device.kind},
                  {"state", device.state},
                  {"running", device.running},
                  {"error", device.error},
                  {"errorText", device.errorText},
                  {"warning", device.warning},
                  {"sample", device.sample},
                  {"polled", device.polled},
                  {"runTime", Number(device.runTime)},
                  {"methodLength", Number(device.methodLength)},
                  {"fields", fields}};
    // Without a GC reading the "gc" entry is absent, not null.
    if (device.gc) {
      const inlet_run::GcStatusReading& gc = *device.gc;
      entry["gc"] = {{"ovenTemperature", Number(gc.ovenTemperature)},
                     {"frontPressure", Number(gc.frontPressure)},
                     {"backPressure", Number(gc.backPressure)},
                     {"frontFlow", Number(gc.frontFlow)},
                     {"backFlow", Number(gc.backFlow)},
                     {"runTimeRemaining", Number(gc.runTimeRemaining)},
                     {"gcOn", gc.gcOn}};
    }
    list.push_back(std::move(entry));
  }
  return list;
}

json LiveModel::MessageJson(const Message& message) {
  return {{"seq", message.seq},     {"at", message.at},     {"device", message.device},
          {"level", message.level}, {"text", message.text}, {"sample", message.sample}};
}

// Takes what ChartJson needs out of the live chart, so the caller holds mutex_ here but not while
// the text is made.
LiveModel::ChartCopy LiveModel::CopyChart(const std::string& id, const Chart& chart) {
  ChartCopy copy{id, chart.units, {}};
  for (const auto& [name, points] : chart.series) {
    SeriesCopy& series = copy.series.emplace_back();
    series.name = name;
    points.Points(&series.times, &series.values);
    series.received = points.Added();
  }
  return copy;
}

LiveModel::SpectrumCopy LiveModel::CopySpectrum() const {
  SpectrumCopy copy;
  maxPlot_.Points(&copy.maxTimes, &copy.maxValues);
  copy.hasScan = hasScan_;
  // May still be the time of an earlier file's scan, since StartFile does not reset it; hasScan
  // tells whether it counts.
  copy.time = scanTime_;
  copy.x = scanX_;
  copy.y = scanY_;
  return copy;
}

json LiveModel::ChartJson(const ChartCopy& chart) {
  json series = json::array();
  for (const SeriesCopy& s : chart.series)
    series.push_back({{"name", s.name},
                      {"t", Floats(s.times)},
                      {"v", Floats(s.values)},
                      {"received", s.received}});
  return {{"id", chart.id}, {"units", chart.units}, {"series", std::move(series)}};
}

json LiveModel::SpectrumJson(const SpectrumCopy& spectrum) {
  json out = {{"maxPlot", {{"t", Floats(spectrum.maxTimes)}, {"v", Floats(spectrum.maxValues)}}}};
  // "latest" is present either way, and null makes a reader drop the scan of the previous file.
  if (spectrum.hasScan)
    out["latest"] = {
        {"time", ShortNumber(spectrum.time)}, {"x", Floats(spectrum.x)}, {"y", Floats(spectrum.y)}};
  else
    out["latest"] = nullptr;
  return out;
}

json LiveModel::State(Cursor* cursor) const {
  json state;
  std::vector<ChartCopy> charts;
  SpectrumCopy spectrum;
  {
    std::lock_guard lock(mutex_);
    json samples = json::array();
    for (const SampleView& sample : samples_) samples.push_back(SampleJson(sample));
    json messages = json::array();
    for (const Message& message : messages_) messages.push_back(MessageJson(message));
    for (const auto& [id, chart] : charts_) charts.push_back(CopyChart(id, chart));
    spectrum = CopySpectrum();
    // The cursor is set under the same lock as the copies, so an event falls either into this
    // state or into the next Changes, not between them. A null cursor is allowed for a one-time
    // look.
    if (cursor) {
      cursor->samples = samplesVersion_;
      cursor->list = listVersion_;
      cursor->devices = devicesVersion_;
      cursor->messages = messageSeq_;
      cursor->spectrum = spectrumVersion_;
      cursor->chartEpoch = chartEpoch_;
      cursor->charts.clear();
      for (const auto& [id, chart] : charts_) cursor->charts[id] = chart.version;
    }
    state = {{"list", ListJson()},
             {"samples", std::move(samples)},
             {"devices", DevicesJson()},
             {"messages", std::move(messages)},
             {"hostFile", hostFile_}};
  }
  // From here on the work is on copies alone, with mutex_ released.
  json chartList = json::array();
  for (const ChartCopy& chart : charts) chartList.push_back(ChartJson(chart));
  state["charts"] = std::move(chartList);
  state["spectrum"] = SpectrumJson(spectrum);
  return state;
}

// Needs a cursor, unlike State. It moves forward as parts are collected, so a result that is not
// delivered is not offered again; such a reader has to start over with State.
json LiveModel::Changes(Cursor* cursor) const {
  json changes = json::object();
  std::vector<ChartCopy> charts;
  std::optional<SpectrumCopy> spectrum;
  {
    std::lock_guard lock(mutex_);
    if (samplesVersion_ > cursor->samples) {
      json samples = json::array();
      // With the cursor at 5 and samples stamped 3, 9 and 6, the second and third are sent, and
      // the cursor then moves to samplesVersion_.
      for (const SampleView& sample : samples_)
        if (sample.version > cursor->samples) samples.push_back(SampleJson(sample));
      changes["samples"] = std::move(samples);
      cursor->samples = samplesVersion_;
    }
    if (listVersion_ > cursor->list) {
      changes["list"] = ListJson();
      cursor->list = listVersion_;
    }
    if (devicesVersion_ > cursor->devices) {
      changes["devices"] = DevicesJson();
      cursor->devices = devicesVersion_;
    }
    if (messageSeq_ > cursor->messages) {
      json messages = json::array();
      for (const Message& message : messages_)
        if (message.seq > cursor->messages) messages.push_back(MessageJson(message));
      changes["messages"] = std::move(messages);
      cursor->messages = messageSeq_;
    }
    // A new raw file: every chart is new, and those of the last one go.
    const bool reset = chartEpoch_ != cursor->chartEpoch;
    if (reset) {
      changes["chartsReset"] = true;
      changes["hostFile"] = hostFile_;
      cursor->chartEpoch = chartEpoch_;
      // Forgets the chart stamps of the old file, so the loop below treats whatever charts exist
      // now as unseen.
      cursor->charts.clear();
    }
    for (const auto& [id, chart] : charts_) {
      auto seen = cursor->charts.find(id);
      // Skips a chart whose stamp the reader already has. One that changed is sent with its full
      // set of kept points, not just the new ones.
      if (seen != cursor->charts.end() && seen->second >= chart.version) continue;
      charts.push_back(CopyChart(id, chart));
      cursor->charts[id] = chart.version;
    }
    if (spectrumVersion_ > cursor->spectrum || reset) {
      spectrum = CopySpectrum();
      cursor->spectrum = spectrumVersion_;
    }
  }
  if (!charts.empty()) {
    json list = json::array();
    for (const ChartCopy& chart : charts) list.push_back(ChartJson(chart));
    changes["charts"] = std::move(list);
  }
  if (spectrum) changes["spectrum"] = SpectrumJson(*spectrum);
  // Null means nothing is new, so a caller can tell it from an object with content and send
  // nothing.
  if (changes.empty()) return nullptr;
  return changes;
}

std::string LiveModel::OutDir() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made while the lock is held, since a new list may replace the text at any time.
  return outDir_;
}

std::string LiveModel::RawFileOf(int number) const {
  std::lock_guard lock(mutex_);
  // An empty result stands both for a number outside the list and for a sample without a raw file
  // so far.
  if (number < 1 || static_cast<std::size_t>(number) > samples_.size()) return {};
  return samples_[static_cast<std::size_t>(number - 1)].rawFile;
}

bool LiveModel::Ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

}  // namespace inlet_live
