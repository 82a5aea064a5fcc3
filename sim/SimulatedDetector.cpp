/*
 * Plays a detector on the platform clock without a timer of its own: calls that depend on time
 * first run Advance, which ends equilibration, starts a wired run, takes the samples due and ends
 * the run. A run normally goes through SetupMethod, EnableRun and then TriggerMethod or an
 * injection, while GetData is polled. Sample asks the shared LC model for the signal and appends
 * little-endian floats to one byte queue per channel; GetData hands out the channel's header and
 * then drains that queue. The mutable state sits in DetectorState under its mutex, and the
 * interface calls reach it through Operation or DataRead. Channel lists, method elements and
 * report details come from the owning detector.
 */
#include "sim/SimulatedDetector.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/text/Text.h"
#include "sim/LcSystemModel.h"
#include "sim/SimulatorSupport.h"

namespace inlet_sim {

namespace {

// Samples per second. At this cap samples lie 1 ms apart, the resolution of the clock readings
// used here.
constexpr double kMaxRate = 1000.0;
// 24 hours; a longer setting is cut to this.
constexpr double kMaxEquilibrationSeconds = 86400.0;
constexpr double kMinWavelength = 190.0;
constexpr double kMaxWavelength = 800.0;
// Unread data beyond this are dropped, oldest sample first, so a detector nobody reads cannot
// grow without bound.
constexpr std::size_t kMaxQueuedBytes = 32u << 20;
// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER): the offered length holds no whole packet.
constexpr HRESULT kInsufficientBuffer = MakeHResult(0x8007007A);

// Level of the lamp and injection warnings; the injected fault error carries its own configured
// level.
constexpr LONG kWarning = 2;

// Unrecognised text gives nullopt so that callers can differ: ReadDetectorSettings falls back to
// on, RunFunctions refuses the call.
std::optional<bool> OnOff(std::string_view text) {
  const std::string value = TrimmedText(text);
  if (platform::EqualsNoCase(value, "On")) return true;
  if (platform::EqualsNoCase(value, "Off")) return false;
  return std::nullopt;
}

// Unrecognised text counts as no fault, the same as a missing value.
PacketCut ReadCut(const SimulatorSettings& key) {
  const std::optional<std::string> text = key.Text("CutPacket");
  if (!text) return PacketCut::kNever;
  const std::string value = TrimmedText(*text);
  if (platform::EqualsNoCase(value, "Once") || value == "1") return PacketCut::kOnce;
  if (platform::EqualsNoCase(value, "Always") || value == "2") return PacketCut::kAlways;
  return PacketCut::kNever;
}

}  // namespace

// All or nothing: one bad entry or an empty list returns false and leaves *wavelengths untouched.
// The whole name must be a number, so "254nm" fails because parsing stops at the "n".
bool ParseWavelengths(std::string_view text, std::vector<double>* wavelengths) {
  std::vector<double> values;
  for (const std::string& name : SplitNames(text)) {
    double value = 0;
    const char* const last = name.data() + name.size();
    const auto [end, error] = std::from_chars(name.data(), last, value);
    // The comparisons are negated so that NaN, which from_chars accepts as "nan", is refused as
    // well. Both limits are themselves valid.
    if (error != std::errc() || end != last || !(value >= kMinWavelength) ||
        !(value <= kMaxWavelength))
      return false;
    values.push_back(value);
  }
  if (values.empty()) return false;
  *wavelengths = std::move(values);
  return true;
}

// Missing, unreadable or out-of-range values leave the default in place, so reading settings never
// fails. rateName is the value name under which this kind of detector keeps its rate.
DetectorSettings ReadDetectorSettings(const SimulatorSettings& key, const char* rateName,
                                      double defaultRate, std::u16string defaultErrorText) {
  DetectorSettings settings;
  settings.rate = defaultRate;
  if (const auto seconds = key.Number("EquilibrationSeconds"); seconds && *seconds >= 0)
    settings.equilibrationSeconds = std::min(*seconds, kMaxEquilibrationSeconds);
  if (const auto rate = key.Number(rateName); rate && *rate > 0)
    settings.rate = std::min(*rate, kMaxRate);
  // Rate and equilibration are capped, which also deals with infinity. The full scale has no cap
  // and multiplies raw values, so it must be tested for being finite.
  if (const auto scale = key.Number("FullScale"); scale && *scale > 0 && std::isfinite(*scale))
    settings.fullScale = *scale;
  if (const auto lamp = key.Text("LampAtStart"))
    settings.lampOnAtStart = OnOff(*lamp).value_or(true);
  settings.cutPacket = ReadCut(key);
  if (const auto bad = key.Number("BadHeader")) settings.badHeader = *bad != 0;
  settings.faults = ReadFaultSettings(key, std::move(defaultErrorText));
  return settings;
}

// One channel's data on their way to GetData.
struct ChannelQueue {
  // Set at each arming and cleared once GetData has delivered the header; an offered buffer that
  // is too short leaves it set.
  bool headerPending = false;
  std::vector<BYTE> bytes;  // whole samples
};

struct SimulatedDetector::DetectorState final : LifecycleState {
  // The base reads s.faults before s is moved from, and lampOn reads settings, which is declared
  // ahead of it. Reordering these members would break the initialisation.
  DetectorState(const SimulatedDetector& o, DetectorSettings s)
      : LifecycleState(s.faults), owner(o), settings(std::move(s)), lampOn(settings.lampOnAtStart) {
    Enter(kStateInitializing);
  }

  const SimulatedDetector& owner;
  const DetectorSettings settings;

  // Everything below is guarded by `mutex`.
  bool lampOn;
  // Empty until a SetupMethod succeeds; until then the default channels and run time apply.
  std::optional<DetectorMethod> method;
  std::vector<DetectorChannel> channels;  // of the method, or of the default one
  // Cleared when the method changes, which makes the next Channels() rebuild both the list and the
  // queues.
  bool channelsKnown = false;
  std::vector<LONG> selected;
  // Advance leaves kStateBusy only while this is set.
  bool equilibrating = false;
  // The arming asked for an external trigger, so Advance starts the run at the injection without a
  // TriggerMethod.
  bool byWire = false;
  std::uint64_t armedAtInjection = 0;  // the model's injection count at the arming
  std::int64_t conditionsAtMs = 0;
  // Injections older than this belong to an earlier acquisition, and their problems are not
  // reported again.
  std::int64_t armedMs = 0;
  // Time zero of the run. It can lie before the call that started the run, or ahead of the clock
  // while an injection is awaited.
  std::int64_t triggerMs = 0;
  std::int64_t nextSample = 0;  // index of the next sample since the trigger
  // Counts sampling instants, not values: two channels sampled together add one.
  std::int64_t samplesTaken = 0;
  double latestSignal = 0;  // AU at the monitor wavelength
  bool errorRaised = false;
  // Nothing resets this, so kOnce cuts one packet in the detector's lifetime, not one per run.
  bool cutDone = false;
  // Holding the pointer keeps that injection alive, so a later one cannot reuse its address and be
  // mistaken for it.
  std::shared_ptr<const void> reportedInjection;
  // Parallel to channels: the same index means the same channel.
  std::vector<ChannelQueue> queues;

  std::optional<double> RunMinutesAt(std::int64_t now) const override {
    if (state != kStateRunning) return std::nullopt;
    return RunMinutes(now);
  }

  // Clearing at the arming rather than at the end of a run leaves a finished run's remaining data
  // readable until then. Channels() comes first because it creates the queues.
  void Entering(LONG next) override {
    // Each arming starts an acquisition: its reader takes the header first, then this run's data.
    if (next == kStateReadyToTrigger && state != kStateReadyToTrigger) {
      Channels();
      for (ChannelQueue& queue : queues) {
        queue.headerPending = true;
        queue.bytes.clear();
      }
    }
  }

  bool HasMethod() const override { return method.has_value(); }
  void Prepare(std::int64_t now) override { StartEquilibration(now); }

  // Builds the list on first use and then returns the stored one. A rebuild discards unread data
  // and invalidates pointers and references into the old list.
  const std::vector<DetectorChannel>& Channels() {
    if (!channelsKnown) {
      channels = owner.Channels(method ? *method : DetectorMethod{});
      channelsKnown = true;
      queues.assign(channels.size(), {});
    }
    return channels;
  }

  // The pointer leads into channels, and GetData derives the queue index from it; nullptr means an
  // unknown number.
  const DetectorChannel* Channel(LONG number) {
    for (const DetectorChannel& channel : Channels())
      if (channel.description.number == number) return &channel;
    return nullptr;
  }

  double RunMs() const {
    return (method ? method->runTimeMinutes : kDefaultDetectorRunTimeMinutes) * 60000.0;
  }

  // A run triggered before its injection counts from the injection: 0 until then.
  double RunMinutes(std::int64_t now) const {
    return state == kStateRunning ? std::max(0.0, static_cast<double>(now - triggerMs) / 60000.0)
                                  : 0.0;
  }

  // The start may lie in the past; the missed samples are then caught up by Advance. With a start
  // at 5000 ms, a clock at 7000 ms and 10 samples per second, samples 0 to 20 are taken at once.
  void StartRun(std::int64_t at) {
    triggerMs = at;
    nextSample = 0;
    samplesTaken = 0;
    errorRaised = false;
    byWire = false;
    Enter(kStateRunning);
    if (!lampOn)
      errors.push_back({kWarning, 0,
                        platform::ToUtf16(platform::StrFormat(
                            "%s lamp is off: the run records no light", owner.KindName()))});
  }

  // Brings the simulation up to the clock's time.
  void Advance(std::int64_t now) override {
    // The steps stand in the order of the states, so one late call can end equilibration, start
    // the wired run, sample it and finish it.
    if (state == kStateBusy && equilibrating && !stuck && now >= conditionsAtMs) {
      equilibrating = false;
      atConditions = true;
      Enter(armed ? kStateReadyToTrigger : kStateIdle);
      armed = false;
    }
    // The wire is the injection's own signal: the run starts at the injection, however late the
    // detector is asked.
    if (state == kStateReadyToTrigger && byWire && !stuck) {
      const std::optional<std::int64_t> injected = owner.InjectionAfter(armedAtInjection);
      // An injection scheduled ahead of the clock does not start the wired run yet.
      if (injected && *injected <= now) StartRun(*injected);
    }
    if (state != kStateRunning) return;
    // Negative while a run triggered ahead of its injection waits for it.
    const double untilMs = static_cast<double>(now - triggerMs);
    // A stuck detector keeps sampling past its run time and does not return to idle.
    const bool ends = !stuck && untilMs >= RunMs();
    // -1 means no end. A run of 1 minute at 10 samples per second yields samples 0 to 599; the one
    // at 60000 ms is left out.
    Sample(untilMs, ends ? RunMs() : -1);
    const FaultSettings& faults = settings.faults;
    // Limited to the run's length so that a late call raises no error lying beyond the end: with a
    // 5 minute run, an error at minute 6 and a call at minute 8, 300000 ms is reached and nothing
    // is raised.
    const double reachedMs = ends ? RunMs() : untilMs;
    if (faults.errorAtMinute && !errorRaised && *faults.errorAtMinute * 60000.0 <= reachedMs) {
      errorRaised = true;
      errors.push_back({faults.errorLevel, 0, faults.errorText});
    }
    // Leaving the running state comes last, after the remaining samples and the error have been
    // recorded.
    if (ends) Enter(kStateIdle);
  }

  // The samples taken up to untilMs after the trigger; none at or after endMs when given.
  void Sample(double untilMs, double endMs) {
    const std::vector<DetectorChannel>& list = Channels();
    const double rate = settings.rate;
    const double monitor = owner.MonitorWavelength(list);
    for (;; ++nextSample) {
      // Computed from the index instead of adding up intervals, so rounding does not accumulate:
      // at 3 per second, sample 300 falls at 100000 ms.
      const double atMs = static_cast<double>(nextSample) * 1000.0 / rate;
      // The break skips the increment, so the next call resumes with this same sample. A negative
      // untilMs takes none, as sample 0 is due at 0.
      if (atMs > untilMs || (endMs >= 0 && atMs >= endMs)) break;
      const double clockMs = static_cast<double>(triggerMs) + atMs;
      const double minutes = atMs / 60000.0;
      const DetectorSignal signal = owner.SignalAt(clockMs, minutes);
      // A problem is this run's when its injection came after the arming.
      if (signal.injection && signal.injection != reportedInjection &&
          signal.injectionClockMs >= armedMs) {
        // Remembered even without a problem, so an injection is examined once rather than at each
        // sample.
        reportedInjection = signal.injection;
        if (!signal.problem.empty())
          errors.push_back({kWarning, 0, platform::ToUtf16(signal.problem)});
      }
      // With the lamp off no light reaches the detector: flat zero.
      const auto au = [&](double nm) { return lampOn ? signal.value(nm) : 0.0; };
      latestSignal = au(monitor);
      for (std::size_t index = 0; index < list.size(); ++index) {
        const DetectorChannel& channel = list[index];
        std::vector<BYTE>& bytes = queues[index].bytes;
        const bool spectral = channel.description.type == kChannelTypeSpectral;
        const std::size_t recordBytes = RecordBytes(channel);
        const std::size_t at = bytes.size();
        bytes.resize(at + recordBytes);
        BYTE* out = bytes.data() + at;
        if (spectral) {
          PutFloatLittleEndian(static_cast<float>(minutes), out);
          out += 4;
        }
        // The reader divides spectra and absorbance channels by the full-scale value, so their
        // raw values are AU times full scale; a channel in other units (an FID's pA) is read as
        // it comes.
        const std::u16string& units = channel.description.units;
        const double scale =
            spectral || units == u"AU" || units == u"LSU" ? channel.description.fullScale : 1.0;
        for (const double nm : channel.wavelengths) {
          PutFloatLittleEndian(static_cast<float>(au(nm) * scale), out);
          out += 4;
        }
        // Dropped a quarter at a time, so a full queue costs one move now and then, not one
        // per sample.
        if (bytes.size() > kMaxQueuedBytes) {
          // Rounded down to whole records so the queue still begins at a record boundary. With
          // 4-byte records the limit is first passed at 33554436 bytes; 8388612 are dropped and
          // 25165824 remain.
          const std::size_t drop =
              (bytes.size() - kMaxQueuedBytes * 3 / 4) / recordBytes * recordBytes;
          bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(drop));
        }
      }
      ++samplesTaken;
    }
  }

  // Must match what Sample writes, since GetData divides the queue by it. A spectral record starts
  // with the time: 3 wavelengths take 4 * 3 + 4 = 16 bytes.
  static std::size_t RecordBytes(const DetectorChannel& channel) {
    const bool spectral = channel.description.type == kChannelTypeSpectral;
    return 4 * channel.wavelengths.size() + (spectral ? 4 : 0);
  }

  // Equilibration ends in Advance, not here, so even a duration of 0 passes through the busy state
  // until the next Advance.
  void StartEquilibration(std::int64_t now) {
    atConditions = false;
    equilibrating = true;
    conditionsAtMs = now + static_cast<std::int64_t>(settings.equilibrationSeconds * 1000.0);
    const std::optional<LONG> stuckState = settings.faults.stuckInState;
    // A configured stuck state that the normal sequence would not reach is entered here in place
    // of busy.
    Enter(stuckState && !IsReachedNaturally(*stuckState) ? *stuckState : kStateBusy);
  }

  // Being idle is not enough: a Stop during equilibration leaves the detector idle but not at its
  // conditions.
  bool Ready() const {
    return lampOn && atConditions &&
           (state == kStateIdle || state == kStateReadyToTrigger || state == kStateRunning);
  }

  // Scans and Signal are as of the last Advance, whereas the run time is worked out for the given
  // time.
  std::u16string StatusXml(std::int64_t now) override {
    const double monitor = owner.MonitorWavelength(Channels());
    std::string xml = platform::StrFormat(
        "<State>%d</State><Lamp>%s</Lamp><Readiness>%s</Readiness><RunTime>%.4f</RunTime>"
        "<Scans>%lld</Scans><Signal>%.6f</Signal><SignalWavelength>%.0f</SignalWavelength>",
        static_cast<int>(state), lampOn ? "On" : "Off", Ready() ? "Ready" : "Not Ready",
        RunMinutes(now), static_cast<long long>(samplesTaken), latestSignal, monitor);
    if (!lampOn) xml += "<NotReadyReason>Lamp off</NotReadyReason>";
    const std::u16string element = owner.StatusElement();
    return u"<" + element + u">" + platform::ToUtf16(xml) + u"</" + element + u">";
  }

  // Reads a detector method: any document element, RunTime anywhere, then the kind's elements.
  bool Parse(const std::u16string& xml, DetectorMethod* parsed) const {
    // The result is built in a local, so a method that fails leaves *parsed unchanged.
    platform::XmlDocument document;
    if (!document.LoadXml(xml)) return false;
    const platform::XmlNode root = document.DocumentElement();
    DetectorMethod result;
    result.name = platform::ToUtf8(root.Name());
    const platform::XmlNode runTime = document.SelectSingleNode(u"//RunTime");
    if (runTime) {
      const std::optional<double> minutes = LeadingNumber(platform::ToUtf8(runTime.Text()));
      // A missing, unreadable or out-of-range run time keeps the default instead of failing the
      // method.
      if (minutes && *minutes > 0 && *minutes <= 100000) result.runTimeMinutes = *minutes;
    }
    if (!owner.ReadMethod(root, &result)) return false;
    *parsed = std::move(result);
    return true;
  }

  std::string Report(const DetectorMethod& m) const {
    std::string report =
        platform::StrFormat("Simulated %s method %s\r\n", owner.KindName(), m.name.c_str());
    report += platform::StrFormat("Run time: %.2f min\r\n", m.runTimeMinutes);
    return report + owner.ReportDetails(m);
  }
};

// The detector is still under construction here, so DetectorState's constructor may store the
// reference but must not call the owner. The shell owns the state; detector_ is a typed reference
// to that same object.
SimulatedDetector::SimulatedDetector(DetectorSettings settings)
    : ComponentShell(std::make_unique<DetectorState>(*this, std::move(settings))),
      detector_(static_cast<DetectorState&>(Shell())) {}

SimulatedDetector::~SimulatedDetector() = default;

// The settings are const after construction, so reading them needs no lock.
const DetectorSettings& SimulatedDetector::Settings() const {
  return detector_.settings;
}

DetectorSignal SimulatedDetector::SignalAt(double clockMs, double runMinutes) const {
  SignalSource source = LcSystemModel::Shared().SourceAt(clockMs);
  DetectorSignal signal;
  if (source.injection) {
    signal.injectionClockMs = source.injection->clockMs;
    signal.problem = source.injection->problem;
    signal.injection = source.injection;
  }
  // The source is moved into the function, so the injection's fields have to be copied out before
  // this. The function then owns what it needs and can be called after SignalAt returns.
  signal.value = [source = std::move(source), clockMs, runMinutes](double nm) {
    return source.Absorbance(clockMs, runMinutes, nm);
  };
  return signal;
}

std::uint64_t SimulatedDetector::InjectionCount() const {
  return LcSystemModel::Shared().InjectionCount();
}

std::optional<std::int64_t> SimulatedDetector::InjectionAfter(std::uint64_t count) const {
  return LcSystemModel::Shared().InjectionAfter(count);
}

HRESULT SimulatedDetector::PrintMethod(const std::u16string& methodXml,
                                       const std::u16string& /*extra*/, LONG /*printType*/,
                                       std::u16string* report) {
  if (!report) return E_POINTER;
  return Operation(detector_, "PrintMethod", [&] {
    // An empty text asks for the method the detector holds.
    if (methodXml.empty()) {
      *report = platform::ToUtf16(
          detector_.method
              ? detector_.Report(*detector_.method)
              : platform::StrFormat("Simulated %s\r\nNo method loaded\r\n", KindName()));
      return S_OK;
    }
    // Parsed into a local: printing a method does not load it.
    DetectorMethod method;
    if (!detector_.Parse(methodXml, &method)) return E_INVALIDARG;
    *report = platform::ToUtf16(detector_.Report(method));
    return S_OK;
  });
}

HRESULT SimulatedDetector::SetupMethod(const std::u16string& methodXml,
                                       BYTE /*gotoInitialConditions*/, BYTE /*noEventRun*/,
                                       const std::u16string& /*extra*/) {
  return Operation(detector_, "SetupMethod", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    // Brought up to date first, so a run whose time has passed counts as finished and does not
    // block the new method.
    detector_.Advance(now);
    DetectorMethod method;
    if (!detector_.Parse(methodXml, &method)) return E_INVALIDARG;
    // A stuck detector accepts a readable method and ignores it; an unreadable one has already
    // been refused.
    if (detector_.stuck) return S_OK;
    // A method is changed only between runs.
    if (detector_.state == kStateInitializing || detector_.state == kStateRunning)
      return E_UNEXPECTED;
    detector_.method = std::move(method);
    detector_.channelsKnown = false;
    // Rebuilt at once for the new method, which also discards data not yet read from the previous
    // run.
    detector_.Channels();
    // An arming made for the previous method does not carry over; EnableRun must be called again.
    detector_.armed = false;
    detector_.byWire = false;
    detector_.StartEquilibration(now);
    return S_OK;
  });
}

HRESULT SimulatedDetector::RunFunctions(const std::u16string& functionsXml) {
  return Operation(detector_, "RunFunctions", [&] {
    platform::XmlDocument document;
    if (!document.LoadXml(functionsXml)) return E_INVALIDARG;
    if (detector_.state == kStateInitializing && !detector_.stuck) return E_UNEXPECTED;
    // Functions other than the lamp are not this instrument's: they are ignored.
    const platform::XmlNode lamp = document.DocumentElement().SelectSingleNode(u"Lamp");
    if (!lamp) return S_OK;
    const std::optional<bool> on = OnOff(platform::ToUtf8(lamp.Text()));
    if (!on) return E_INVALIDARG;
    // Samples already due are taken with the old lamp state, so the switch shows in the data from
    // this moment and not retroactively.
    detector_.Advance(platform::Clock::MonotonicMs());
    detector_.lampOn = *on;
    return S_OK;
  });
}

HRESULT SimulatedDetector::EnableRun(BYTE externalTrigger, LONG /*reserved*/) {
  return Operation(detector_, "EnableRun", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    detector_.Advance(now);
    if (detector_.stuck) return S_OK;
    return detector_.Arm(now, [&] {
      detector_.byWire = externalTrigger != 0;
      detector_.armedMs = now;
      // Counted at the arming so that an injection made earlier cannot start or date this run.
      detector_.armedAtInjection = InjectionCount();
    });
  });
}

HRESULT SimulatedDetector::TriggerMethod() {
  return Operation(detector_, "TriggerMethod", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    detector_.Advance(now);
    if (detector_.stuck) return S_OK;
    // A run the wire has already started is this trigger's run.
    if (detector_.state == kStateRunning) return S_OK;
    // A trigger during equilibration or without an arming is refused, not remembered.
    if (detector_.state != kStateReadyToTrigger) return E_UNEXPECTED;
    // The run counts from this acquisition's injection, before or after this call: a trigger
    // that comes late, as at a high clock speed, does not move the peaks. Without an injection
    // the trigger is the run's start.
    const std::optional<std::int64_t> injected = InjectionAfter(detector_.armedAtInjection);
    detector_.StartRun(injected.value_or(now));
    return S_OK;
  });
}

HRESULT SimulatedDetector::Stop(LONG /*reserved*/) {
  return Operation(detector_, "Stop", [&] {
    // Takes the samples due up to now. The queues are not cleared, so they can still be read after
    // the stop.
    detector_.Advance(platform::Clock::MonotonicMs());
    if (detector_.stuck || detector_.state == kStateInitializing) return S_OK;
    // An interrupted equilibration has not reached its conditions; one that had finished keeps
    // them through a stop.
    if (detector_.equilibrating) {
      detector_.equilibrating = false;
      detector_.atConditions = false;
    }
    detector_.armed = false;
    detector_.byWire = false;
    detector_.Enter(kStateIdle);
    return S_OK;
  });
}

HRESULT SimulatedDetector::GetChannels(const std::u16string* methodXml,
                                       std::vector<ChannelDescription>* channels) {
  if (!channels) return E_POINTER;
  return Operation(detector_, "GetChannels", [&] {
    std::vector<DetectorChannel> described;
    // A given method is described without being loaded; null or empty text asks for the current
    // channels.
    if (methodXml && !methodXml->empty()) {
      DetectorMethod method;
      if (!detector_.Parse(*methodXml, &method)) return E_INVALIDARG;
      described = Channels(method);
    } else {
      // A copy, because the descriptions are moved out below and the detector's own list must stay
      // intact.
      described = detector_.Channels();
    }
    channels->clear();
    for (DetectorChannel& channel : described) channels->push_back(std::move(channel.description));
    return S_OK;
  });
}

HRESULT SimulatedDetector::SelectChannels(const std::vector<ChannelSelection>& selection) {
  return Operation(detector_, "SelectChannels", [&] {
    // Collected apart from the stored selection, so one unknown channel refuses the request and
    // leaves the earlier selection standing.
    std::vector<LONG> selected;
    for (const ChannelSelection& entry : selection) {
      if (!detector_.Channel(entry.channel)) return E_INVALIDARG;
      selected.push_back(entry.channel);
    }
    // Recorded only: every channel keeps delivering.
    detector_.selected = std::move(selected);
    return S_OK;
  });
}

// byteLength carries the offered size in and the delivered size out. Success with 0 bytes means no
// sample is waiting.
HRESULT SimulatedDetector::GetData(LONG channel, LONG* byteLength, BYTE* buffer) {
  if (!byteLength) return E_POINTER;
  return DataRead(detector_, channel, [&] {
    const DetectorChannel* described = detector_.Channel(channel);
    if (!described || *byteLength < 0) return E_INVALIDARG;
    if (!buffer && *byteLength > 0) return E_POINTER;
    // described stays valid across this call: the lookup above has already built the channel list,
    // and Advance does not rebuild it.
    detector_.Advance(platform::Clock::MonotonicMs());
    const auto index = static_cast<std::size_t>(described - detector_.channels.data());
    ChannelQueue& queue = detector_.queues[index];
    const auto offered = static_cast<std::size_t>(*byteLength);

    if (queue.headerPending) {
      std::vector<BYTE> header = described->header;
      // The fault: a header shorter than its own fields say.
      if (detector_.settings.badHeader) header.resize(header.size() / 2);
      // Nothing is consumed, so a retry with a larger buffer still receives the header.
      if (offered < header.size()) return kInsufficientBuffer;
      std::copy(header.begin(), header.end(), buffer);
      *byteLength = static_cast<LONG>(header.size());
      queue.headerPending = false;
      return S_OK;
    }

    const std::size_t recordBytes = DetectorState::RecordBytes(*described);
    const std::size_t records = queue.bytes.size() / recordBytes;
    if (records == 0) {
      *byteLength = 0;
      return S_OK;
    }
    if (offered < recordBytes) return kInsufficientBuffer;
    // Whole records only: with 16-byte records, 10 queued and 100 bytes offered, 6 records or 96
    // bytes go out.
    std::size_t whole = std::min(records, offered / recordBytes);
    std::size_t length = whole * recordBytes;
    std::size_t consumed = length;
    const PacketCut cut = detector_.settings.cutPacket;
    if (cut == PacketCut::kAlways || (cut == PacketCut::kOnce && !detector_.cutDone)) {
      // The fault: the packet ends half-way through a sample, and that sample is lost.
      const std::size_t half = recordBytes / 2;
      // At least one record is queued and offered, so neither subtraction can wrap. With 16-byte
      // records, 10 queued and 100 bytes offered, whole is 5, length 88 and consumed 96.
      whole = std::min(records - 1, (offered - half) / recordBytes);
      length = whole * recordBytes + half;
      consumed = (whole + 1) * recordBytes;
      detector_.cutDone = true;
    }
    std::copy(queue.bytes.begin(), queue.bytes.begin() + static_cast<std::ptrdiff_t>(length),
              buffer);
    // Erases consumed, not length, so after a cut packet the queue again starts at a record
    // boundary.
    queue.bytes.erase(queue.bytes.begin(),
                      queue.bytes.begin() + static_cast<std::ptrdiff_t>(consumed));
    *byteLength = static_cast<LONG>(length);
    return S_OK;
  });
}

}  // namespace inlet_sim
