#include "sim/SimulatedPump.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"
#include "sim/HostSample.h"
#include "sim/LcSystemModel.h"
#include "sim/SimulatedPumpMethod.h"
#include "sim/SimulatorFaults.h"
#include "sim/SimulatorSettings.h"
#include "sim/SimulatorSupport.h"

namespace inlet_sim {

namespace {

// Grunberg-Nissan mix of water and a methanol-like modifier: the interaction term gives the
// viscosity maximum near 40 % organic that such mixes show.
constexpr double kWaterViscosity = 0.89;    // cP
constexpr double kOrganicViscosity = 0.54;  // cP
constexpr double kMixInteraction = 3.28;
// bar per (mL/min x cP): water at 1 mL/min gives about 100 bar.
constexpr double kColumnConstant = 112.4;

// Unread readback values beyond this are dropped, oldest first, so a pump nobody reads cannot
// grow without bound.
constexpr std::size_t kMaxQueuedValues = 1u << 20;
constexpr double kMaxSamplingRate = 1000.0;
constexpr double kMaxEquilibrationSeconds = 86400.0;

// The entries of these three arrays follow the kPumpChannel indexes, as do the values Sample
// builds. A new channel needs an entry in each of them.
constexpr std::array<const char16_t*, kPumpChannelCount> kChannelNames = {u"Pressure", u"Flow",
                                                                          u"%B"};
constexpr std::array<const char16_t*, kPumpChannelCount> kChannelUnits = {u"bar", u"mL/min", u"%"};
constexpr std::array<float, kPumpChannelCount> kChannelFullScale = {600.0f, 10.0f, 100.0f};

struct PumpSettings {
  double equilibrationSeconds = kDefaultEquilibrationSeconds;
  double samplingRate = kDefaultSamplingRate;
  FaultSettings faults;
};

// Missing or unusable numbers leave the defaults, and large ones are capped at one day of
// equilibration and 1000 values per second.
PumpSettings ReadSettings(const CLSID& settingsClass) {
  const SimulatorSettings key(kPumpSimulatorSettingsRoot + platform::FormatGuid(settingsClass));
  PumpSettings settings;
  // Zero is allowed: conditions are then reached at the next Advance.
  if (const auto seconds = key.Number("EquilibrationSeconds"); seconds && *seconds >= 0)
    settings.equilibrationSeconds = std::min(*seconds, kMaxEquilibrationSeconds);
  // Zero is refused because Sample divides by the rate.
  if (const auto rate = key.Number("SamplingRate"); rate && *rate > 0)
    settings.samplingRate = std::min(*rate, kMaxSamplingRate);

  settings.faults = ReadFaultSettings(key, u"Simulated pump error");
  return settings;
}

}  // namespace

// Mixes the logarithms of the two viscosities by fraction and adds the interaction term, which
// vanishes for either pure liquid. At 0.4 the exponent is -0.070 - 0.246 + 0.787 = 0.471, so the
// mix has about 1.60 cP, more than water's 0.89.
double MixViscosity(double organicFraction) {
  const double x = std::clamp(organicFraction, 0.0, 1.0);
  return std::exp((1 - x) * std::log(kWaterViscosity) + x * std::log(kOrganicViscosity) +
                  kMixInteraction * x * (1 - x));
}

// Pressure is proportional to flow, and a negative flow counts as none. At 1 mL/min and a fraction
// of 0.4 it is 112.4 x 1.60, about 180 bar.
double ColumnPressure(double flow, double organicFraction) {
  return kColumnConstant * MixViscosity(organicFraction) * std::max(0.0, flow);
}

struct SimulatedPump::PumpState final : LifecycleState {
  explicit PumpState(PumpSettings s) : LifecycleState(s.faults), settings(std::move(s)) {
    Enter(kStateInitializing);
  }

  const PumpSettings settings;

  // Everything below is guarded by `mutex`.
  bool pumpOn = false;
  std::optional<SimulatedPumpMethod> method;
  bool equilibrating = false;
  std::int64_t conditionsAtMs = 0;
  std::int64_t triggerMs = 0;          // where the run counts from: the trigger, or the injection
  std::uint64_t armedAtInjection = 0;  // the LC model's injection count when it became ready
  std::int64_t nextSample = 1;         // index of the next readback sample since the trigger
  // Status reads that said "running" since the trigger. A run dated back to an injection long
  // before a late trigger may be over at once; it still shows as running to a whole poll (a
  // control reads the status, then its detail) before it ends, as a real pump's run does, so
  // that its control reads the run's readback.
  int runningReports = 0;
  static constexpr int kReportsBeforeTheEnd = 2;
  bool errorRaised = false;
  std::array<std::deque<float>, kPumpChannelCount> values;

  std::optional<double> RunMinutesAt(std::int64_t now) const override {
    if (state != kStateRunning) return std::nullopt;
    return RunMinutes(now);
  }

  // A status read that says "running" counts towards the run's end.
  LONG ReportedState(std::int64_t /*now*/) override {
    if (state == kStateRunning) ++runningReports;
    return state;
  }

  void Entering(LONG next) override {
    if (next == kStateReadyToTrigger && state != kStateReadyToTrigger)
      armedAtInjection = LcSystemModel::Shared().InjectionCount();
  }

  bool HasMethod() const override { return method.has_value(); }
  void Prepare(std::int64_t now) override { StartEquilibration(now); }

  double RunMs() const { return method->runTimeMinutes * 60000.0; }

  void Advance(std::int64_t now) override {
    if (state == kStateBusy && equilibrating && !stuck && now >= conditionsAtMs) {
      equilibrating = false;
      atConditions = true;
      Enter(armed ? kStateReadyToTrigger : kStateIdle);
      armed = false;
    }
    if (state != kStateRunning) return;
    double untilMs = static_cast<double>(now - triggerMs);
    const bool shown = runningReports >= kReportsBeforeTheEnd;
    const bool ends = !stuck && untilMs >= RunMs() && shown;
    if (!shown) untilMs = std::min(untilMs, RunMs());
    if (ends) untilMs = RunMs();
    Sample(untilMs);
    const FaultSettings& faults = settings.faults;
    if (faults.errorAtMinute && !errorRaised && *faults.errorAtMinute * 60000.0 <= untilMs) {
      errorRaised = true;
      errors.push_back({faults.errorLevel, 0, faults.errorText});
    }
    if (ends) Enter(kStateIdle);
  }

  // Readback values of the run up to untilMs after the trigger, each taken at its own time.
  void Sample(double untilMs) {
    const double rate = settings.samplingRate;
    // Sample n is due n x 1000 / rate ms after the trigger, so sample 3 at 2 per second is due at
    // 1500 ms. The loop resumes at nextSample, which makes the sample times independent of how
    // often the pump is polled.
    for (; static_cast<double>(nextSample) * 1000.0 / rate <= untilMs; ++nextSample) {
      const PumpConditions programmed = method->At(static_cast<double>(nextSample) / rate / 60.0);
      // Uses the present pumpOn for the whole stretch being caught up, so Advance must run before
      // pumpOn changes.
      const double flow = pumpOn ? programmed.flow : 0.0;
      const std::array<double, kPumpChannelCount> sample = {
          ColumnPressure(flow, programmed.OrganicFraction()), flow, programmed.percentB};
      for (std::size_t channel = 0; channel < values.size(); ++channel) {
        values[channel].push_back(static_cast<float>(sample[channel]));
        // The limit holds for each channel by itself. At 2 values per second its 1048576 values
        // last about six days.
        if (values[channel].size() > kMaxQueuedValues) values[channel].pop_front();
      }
    }
  }

  // A run triggered ahead of its injection counts from the injection: 0 until then.
  double RunMinutes(std::int64_t now) const {
    if (state != kStateRunning) return 0.0;
    const double ms = std::max(0.0, static_cast<double>(now - triggerMs));
    // A stuck run goes on past its run time; any other ends at it, though it may still be
    // showing itself to a poll.
    return (stuck ? ms : std::min(ms, RunMs())) / 60000.0;
  }

  // Between runs a pump holds the method's initial conditions.
  PumpConditions Programmed(std::int64_t now) const {
    if (!method) return {};
    return method->At(RunMinutes(now));
  }

  // Used by SetupMethod and by EnableRun after an abandoned equilibration. Conditions count as
  // reached equilibrationSeconds from now: with the default of 3, at now + 3000 ms. It also
  // switches the pump on, even if RunFunctions had switched it off.
  void StartEquilibration(std::int64_t now) {
    atConditions = false;
    equilibrating = true;
    conditionsAtMs = now + static_cast<std::int64_t>(settings.equilibrationSeconds * 1000.0);
    pumpOn = true;
    // A configured stuck state that IsReachedNaturally rules out is entered here in place of busy,
    // since the normal sequence would not lead to it.
    const std::optional<LONG> stuckState = settings.faults.stuckInState;
    Enter(stuckState && !IsReachedNaturally(*stuckState) ? *stuckState : kStateBusy);
  }

  std::u16string StatusXml(std::int64_t now) override {
    const PumpConditions programmed = Programmed(now);
    const double flow = pumpOn ? programmed.flow : 0.0;
    const double pressure = ColumnPressure(flow, programmed.OrganicFraction());
    return platform::ToUtf16(platform::StrFormat(
        "<PumpStatus><State>%d</State><Flow>%.4f</Flow><FlowUnits>mL/min</FlowUnits>"
        "<CompositionA>%.2f</CompositionA><CompositionB>%.2f</CompositionB>"
        "<RunTime>%.4f</RunTime><Pressure>%.2f</Pressure>"
        "<FlowSourceA>A1</FlowSourceA><FlowSourceB>B1</FlowSourceB><VentState>Closed</VentState>"
        "<AuxiliaryFlow>0.0000</AuxiliaryFlow><AuxiliaryPressure>0.00</AuxiliaryPressure>"
        "</PumpStatus>",
        static_cast<int>(state), flow, programmed.PercentA(), programmed.percentB, RunMinutes(now),
        pressure));
  }
};

SimulatedPump::SimulatedPump(const CLSID& settingsClass)
    : ComponentShell(std::make_unique<PumpState>(ReadSettings(settingsClass))),
      pump_(static_cast<PumpState&>(Shell())) {}

SimulatedPump::~SimulatedPump() = default;

HRESULT SimulatedPump::PrintMethod(const std::u16string& methodXml, const std::u16string& /*extra*/,
                                   LONG /*printType*/, std::u16string* report) {
  if (!report) return E_POINTER;
  return Operation(pump_, "PrintMethod", [&] {
    // An empty text asks for the method the pump holds.
    if (methodXml.empty()) {
      *report = pump_.method ? platform::ToUtf16(pump_.method->Report())
                             : u"Simulated LC pump\r\nNo method loaded\r\n";
      return S_OK;
    }
    SimulatedPumpMethod method;
    if (!ParsePumpMethod(methodXml, &method)) return E_INVALIDARG;
    *report = platform::ToUtf16(method.Report());
    return S_OK;
  });
}

HRESULT SimulatedPump::SetupMethod(const std::u16string& methodXml, BYTE /*gotoInitialConditions*/,
                                   BYTE /*noEventRun*/, const std::u16string& /*extra*/) {
  return Operation(pump_, "SetupMethod", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    pump_.Advance(now);
    SimulatedPumpMethod method;
    if (!ParsePumpMethod(methodXml, &method)) return E_INVALIDARG;
    if (pump_.stuck) return S_OK;
    // A method is changed only between runs.
    if (pump_.state == kStateInitializing || pump_.state == kStateRunning) return E_UNEXPECTED;
    pump_.method = std::move(method);
    pump_.armed = false;
    for (std::deque<float>& queue : pump_.values) queue.clear();
    pump_.StartEquilibration(now);
    return S_OK;
  });
}

HRESULT SimulatedPump::RunFunctions(const std::u16string& functionsXml) {
  return Operation(pump_, "RunFunctions", [&] {
    platform::XmlDocument document;
    if (!document.LoadXml(functionsXml)) return E_INVALIDARG;
    if (pump_.state == kStateInitializing && !pump_.stuck) return E_UNEXPECTED;
    // Functions other than the pump's are not this instrument's: they are ignored.
    const platform::XmlNode pump = document.DocumentElement().SelectSingleNode(u"Pump");
    if (!pump) return S_OK;
    const std::string value = TrimmedText(platform::ToUtf8(pump.Text()));
    bool on = false;
    if (platform::EqualsNoCase(value, "On")) {
      on = true;
    } else if (!platform::EqualsNoCase(value, "Off")) {
      return E_INVALIDARG;
    }
    pump_.Advance(platform::Clock::MonotonicMs());
    pump_.pumpOn = on;
    return S_OK;
  });
}

HRESULT SimulatedPump::EnableRun(BYTE /*externalTrigger*/, LONG /*reserved*/) {
  return Operation(pump_, "EnableRun", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    pump_.Advance(now);
    if (pump_.stuck) return S_OK;
    return pump_.Arm(now);
  });
}

HRESULT SimulatedPump::TriggerMethod() {
  return Operation(pump_, "TriggerMethod", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    pump_.Advance(now);
    if (pump_.stuck) return S_OK;
    if (pump_.state != kStateReadyToTrigger) return E_UNEXPECTED;
    // The autosampler's injection signal starts the gradient: a run whose injection was
    // announced since the pump became ready counts from the injection, before or after this
    // call, so a trigger that comes late (as at a high clock speed) does not shift the gradient
    // against the sample. Otherwise the trigger stands in for the injection.
    LcSystemModel& model = LcSystemModel::Shared();
    const std::int64_t startMs = model.InjectionAfter(pump_.armedAtInjection).value_or(now);
    pump_.triggerMs = startMs;
    pump_.nextSample = 1;
    pump_.runningReports = 0;
    pump_.errorRaised = false;
    for (std::deque<float>& queue : pump_.values) queue.clear();
    pump_.Enter(kStateRunning);
    // With no autosampler's injection, the host's current sample went in by hand at the trigger.
    model.PumpTriggered(HostSampleAt(startMs), *pump_.method, pump_.pumpOn);
    return S_OK;
  });
}

HRESULT SimulatedPump::Stop(LONG /*reserved*/) {
  return Operation(pump_, "Stop", [&] {
    pump_.Advance(platform::Clock::MonotonicMs());
    if (pump_.stuck || pump_.state == kStateInitializing) return S_OK;
    if (pump_.equilibrating) {
      pump_.equilibrating = false;
      pump_.atConditions = false;
    }
    pump_.armed = false;
    pump_.Enter(kStateIdle);
    return S_OK;
  });
}

HRESULT SimulatedPump::GetChannels(const std::u16string* /*methodXml*/,
                                   std::vector<ChannelDescription>* channels) {
  if (!channels) return E_POINTER;
  return Operation(pump_, "GetChannels", [&] {
    channels->clear();
    for (LONG index = 0; index < kPumpChannelCount; ++index) {
      ChannelDescription channel;
      channel.number = index;
      channel.name = kChannelNames[index];
      channel.type = kChannelTypeAnalog;
      channel.samplingRate = static_cast<float>(pump_.settings.samplingRate);
      channel.fullScale = kChannelFullScale[index];
      channel.units = kChannelUnits[index];
      channels->push_back(std::move(channel));
    }
    return S_OK;
  });
}

HRESULT SimulatedPump::SelectChannels(const std::vector<ChannelSelection>& /*selection*/) {
  return Operation(pump_, "SelectChannels", [] { return E_NOTIMPL; });
}

HRESULT SimulatedPump::GetData(LONG channel, LONG* byteLength, BYTE* buffer) {
  if (!byteLength) return E_POINTER;
  return DataRead(pump_, channel, [&] {
    if (channel < 0 || channel >= kPumpChannelCount || *byteLength < 0) return E_INVALIDARG;
    if (!buffer && *byteLength > 0) return E_POINTER;
    pump_.Advance(platform::Clock::MonotonicMs());
    TakeFloats(pump_.values[static_cast<std::size_t>(channel)], byteLength, buffer);
    return S_OK;
  });
}

platform::ComponentFactory SimulatedPumpFactory(const CLSID& settingsClass) {
  // Captured by value, because the factory can be called after the caller's identifier is gone.
  return [settingsClass](REFIID iid, void** out) {
    return platform::CreateComObject<SimulatedPump>(iid, out, settingsClass);
  };
}

}  // namespace inlet_sim
