#include "sim/SimulatedAutosampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"
#include "sim/AutosamplerBed.h"
#include "sim/LcSystemModel.h"
#include "sim/SimulatorFaults.h"
#include "sim/SimulatorSettings.h"
#include "sim/SimulatorSupport.h"

namespace inlet_sim {

namespace {

// Bounds the memory of a run nobody reads: 1,048,576 values, about 17 minutes at the highest
// sampling rate. Past that the oldest values go.
constexpr std::size_t kMaxQueuedValues = 1u << 20;
constexpr double kMaxSamplingRate = 1000.0;
constexpr double kMaxStepSeconds = 3600.0;
constexpr double kMaxSyringeMicrolitres = 10000.0;
constexpr double kLowestTrayCelsius = 4.0;
constexpr double kHighestTrayCelsius = 40.0;
constexpr LONG kWarning = 2;

// The defaults stay in force for settings that are absent or unusable. Data holds its copy as
// const, so a changed setting reaches only samplers created afterwards.
struct AutosamplerSettings {
  double setupSeconds = kDefaultSetupSeconds;
  double drawSeconds = kDefaultDrawSeconds;
  double injectSeconds = kDefaultInjectSeconds;
  double syringeMicrolitres = kDefaultSyringeMicrolitres;
  double samplingRate = kDefaultTraySamplingRate;
  double ambientCelsius = kDefaultAmbientCelsius;
  double trayTimeConstantSeconds = kDefaultTrayTimeConstantSeconds;
  bool hasElevator = false;
  std::string elevatorStatus = "Idle";
  LONG elevatorPlate = 1;
  bool bedLayoutNotImplemented = false;
  bool validationNotImplemented = false;
  bool rejectSamples = false;
  FaultSettings faults;
};

// A number other than 0, or the text true or yes.
bool Flag(const SimulatorSettings& key, const char* name) {
  const std::optional<std::string> text = key.Text(name);
  if (!text) return false;
  const std::string trimmed = TrimmedText(*text);
  if (platform::EqualsNoCase(trimmed, "true") || platform::EqualsNoCase(trimmed, "yes"))
    return true;
  const std::optional<double> number = LeadingNumber(trimmed);
  return number && *number != 0;
}

std::optional<double> Seconds(const SimulatorSettings& key, const char* name) {
  const std::optional<double> seconds = key.Number(name);
  // Written as a negated comparison so that NaN is refused along with negative values. An absent
  // result keeps the caller's default, while 7200 is cut to 3600.
  if (!seconds || !(*seconds >= 0)) return std::nullopt;
  return std::min(*seconds, kMaxStepSeconds);
}

AutosamplerSettings ReadSettings(const CLSID& settingsClass) {
  const SimulatorSettings key(kAutosamplerSimulatorSettingsRoot +
                              platform::FormatGuid(settingsClass));
  AutosamplerSettings settings;
  if (const auto s = Seconds(key, "SetupSeconds")) settings.setupSeconds = *s;
  if (const auto s = Seconds(key, "DrawSeconds")) settings.drawSeconds = *s;
  if (const auto s = Seconds(key, "InjectSeconds")) settings.injectSeconds = *s;
  if (const auto v = key.Number("SyringeMicrolitres"); v && *v > 0)
    settings.syringeMicrolitres = std::min(*v, kMaxSyringeMicrolitres);
  if (const auto rate = key.Number("SamplingRate"); rate && *rate > 0)
    settings.samplingRate = std::min(*rate, kMaxSamplingRate);
  // Out of range is ignored here, not clamped as the syringe volume and sampling rate are: 75
  // leaves the default ambient temperature.
  if (const auto c = key.Number("AmbientTemperature"); c && *c >= -20 && *c <= 60)
    settings.ambientCelsius = *c;
  if (const auto s = Seconds(key, "TrayTimeConstantSeconds")) settings.trayTimeConstantSeconds = *s;
  settings.hasElevator = Flag(key, "HasElevator");
  if (const auto text = key.Text("ElevStatus")) settings.elevatorStatus = TrimmedText(*text);
  if (const auto plate = WholeNumber(key.Number("ElevPlateNumInAS1")); plate && *plate >= 0)
    settings.elevatorPlate = *plate;
  settings.bedLayoutNotImplemented = Flag(key, "BedLayoutNotImplemented");
  settings.validationNotImplemented = Flag(key, "ValidationNotImplemented");
  settings.rejectSamples = Flag(key, "RejectSamples");
  settings.faults = ReadFaultSettings(key, u"Simulated autosampler error");
  return settings;
}

// One pass over the input, so the ampersands it adds are not escaped again. Quotes stay as they
// are, which suits element text but not attribute values.
std::string EscapeXml(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Absent only when the path selects no node; callers rely on this to tell a missing element from
// one that is there.
std::optional<std::string> NodeText(const platform::XmlDocument& document,
                                    const std::u16string& path) {
  const platform::XmlNode node = document.SelectSingleNode(path);
  if (!node) return std::nullopt;
  return TrimmedText(platform::ToUtf8(node.Text()));
}

// The method a simulated autosampler follows (docs/simulators.md, "Autosampler method").
struct AutosamplerMethod {
  std::string name;
  double runTimeMinutes = 0;
  bool injectAhead = false;
  std::optional<double> trayCelsius;  // absent: tray cooling off
  std::optional<std::string> needleWash;
  std::optional<double> washMicrolitres;
  std::optional<std::string> valvePosition;
  std::optional<std::string> columnTemperature;

  // Optional parts differ in how they show their absence: tray temperature and needle wash print
  // "off" and "none", while the wash volume, valve and column lines are left out.
  std::string Report() const {
    using platform::StrFormat;
    std::string report = "Simulated autosampler method " + name + "\r\n";
    report += StrFormat("Run time: %.2f min\r\n", runTimeMinutes);
    report += std::string("Inject ahead: ") + (injectAhead ? "yes" : "no") + "\r\n";
    report += trayCelsius ? StrFormat("Tray temperature: %.1f \u00B0C\r\n", *trayCelsius)
                          : std::string("Tray temperature: off\r\n");
    report += "Needle wash: " + needleWash.value_or("none") + "\r\n";
    if (washMicrolitres) report += StrFormat("Wash volume: %.1f uL\r\n", *washMicrolitres);
    if (valvePosition) report += "Column valve: " + *valvePosition + "\r\n";
    if (columnTemperature) report += "Column temperature: " + *columnTemperature + "\r\n";
    return report;
  }
};

// Fills a local method and hands it over only at the end, so text that is not XML leaves the
// caller's method as it was. Missing or unusable elements do not fail the parse; they keep their
// defaults.
bool ParseMethod(const std::u16string& xml, AutosamplerMethod* method) {
  platform::XmlDocument document;
  if (!document.LoadXml(xml)) return false;
  AutosamplerMethod parsed;
  parsed.name = platform::ToUtf8(document.DocumentElement().Name());
  if (const auto text = NodeText(document, u"//RunTime"))
    if (const auto minutes = LeadingNumber(*text); minutes && *minutes > 0)
      parsed.runTimeMinutes = std::min(*minutes, kMaxElutionMinutes);
  // As the autosampler control reads it: only these two spellings ask for it.
  const std::string ahead = NodeText(document, u"//InjectAhead").value_or("");
  parsed.injectAhead = ahead == "true" || ahead == "TRUE";
  // Zero, a negative number or no number means cooling is off. Other values are brought into
  // range: 2 becomes 4 and 55 becomes 40.
  if (const auto text = NodeText(document, u"/*/TrayTemperature"))
    if (const auto celsius = LeadingNumber(*text); celsius && *celsius > 0)
      parsed.trayCelsius = std::clamp(*celsius, kLowestTrayCelsius, kHighestTrayCelsius);
  parsed.needleWash = NodeText(document, u"/*/NeedleWash");
  if (const auto text = NodeText(document, u"/*/WashVolume"))
    if (const auto volume = LeadingNumber(*text); volume && *volume >= 0)
      parsed.washMicrolitres = volume;
  parsed.valvePosition = NodeText(document, u"/*/ColumnManager/ValvePosition");
  parsed.columnTemperature = NodeText(document, u"/*/ColumnManager/SetColumnTemperature");
  // The column manager's own temperature has precedence; the element directly under the root is
  // only the fallback.
  if (!parsed.columnTemperature)
    parsed.columnTemperature = NodeText(document, u"/*/ColumnTemperature");
  *method = std::move(parsed);
  return true;
}

// Finer than the reported state: setting up and drawing both normally report busy, and injecting
// and run both report running. Decisions about what may happen next therefore look at the phase as
// well.
enum class Phase { kIdle, kSettingUp, kDrawing, kInjecting, kRun };

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kSettingUp:
      return "Setting up";
    case Phase::kDrawing:
      return "Drawing";
    case Phase::kInjecting:
      return "Injecting";
    case Phase::kRun:
      return "Run";
    case Phase::kIdle:
      break;
  }
  return "Idle";
}

}  // namespace

struct SimulatedAutosampler::SamplerState final : LifecycleState {
  explicit SamplerState(AutosamplerSettings s) : LifecycleState(s.faults), settings(std::move(s)) {
    trayFromCelsius = traySetCelsius = settings.ambientCelsius;
    trayChangeMs = platform::Clock::MonotonicMs();
    Enter(kStateInitializing);
  }

  const AutosamplerSettings settings;

  // Everything below is guarded by `mutex`.
  std::optional<AutosamplerMethod> method;
  std::optional<BedLayout> bed;  // from SetBedLayout
  Phase phase = Phase::kIdle;
  std::int64_t conditionsAtMs = 0;
  // The current draw: when it started, when the sample enters the column, and the run's end.
  std::int64_t drawStartMs = 0;
  std::int64_t injectMs = 0;
  std::int64_t endMs = 0;
  std::optional<std::uint64_t> announced;  // the model's number of the injection ahead
  std::string vial;
  double volume = 0;
  std::string nextVial;
  double nextVolume = 0;
  bool injectAhead = false;
  LONG injections = 0;
  std::int64_t nextSample = 1;
  // A status read has said "running" since the draw began. At a fast clock the whole run may
  // pass between two reads; it still shows as running to one, as a real sampler's run does, so
  // that the host sees the injection begin and the control reads the run's readback.
  bool shownRunning = false;
  bool errorRaised = false;
  // The tray approaches its set point exponentially from where it was at the last change.
  double trayFromCelsius = 0;
  double traySetCelsius = 0;
  std::int64_t trayChangeMs = 0;
  std::deque<float> values;

  std::optional<double> RunMinutesAt(std::int64_t now) const override {
    if (phase != Phase::kRun) return std::nullopt;
    return RunMinutes(now);
  }

  LONG ReportedState(std::int64_t /*now*/) override {
    shownRunning = shownRunning || state == kStateRunning;
    return state;
  }

  bool HasMethod() const override { return method.has_value(); }
  void Prepare(std::int64_t now) override { StartSetup(now); }

  // Includes drawing and injecting: from the draw on, a new method or EnableRun is refused, though
  // the run clock has not started.
  bool InRun() const {
    return phase == Phase::kDrawing || phase == Phase::kInjecting || phase == Phase::kRun;
  }

  double RunMinutes(std::int64_t now) const {
    return phase == Phase::kRun ? static_cast<double>(std::min(now, endMs) - injectMs) / 60000.0
                                : 0.0;
  }

  // Takes fractional milliseconds because samples can fall between whole ones. Going from 25 to 4
  // degrees, one time constant after the change gives 4 + 21 * 0.368, about 11.7. A time constant
  // of 0 jumps straight to the set point and avoids dividing by it.
  double TrayCelsius(double clockMs) const {
    const double tau = settings.trayTimeConstantSeconds * 1000.0;
    const double since = std::max(0.0, clockMs - static_cast<double>(trayChangeMs));
    if (tau <= 0) return traySetCelsius;
    return traySetCelsius + (trayFromCelsius - traySetCelsius) * std::exp(-since / tau);
  }

  void SetTray(double celsius, std::int64_t now) {
    // Must come first: it evaluates the old curve, which the next two lines overwrite. Starting
    // from the present temperature keeps the tray from jumping when a method changes during
    // cooling.
    trayFromCelsius = TrayCelsius(static_cast<double>(now));
    traySetCelsius = celsius;
    trayChangeMs = now;
  }

  void Advance(std::int64_t now) override {
    if (phase == Phase::kSettingUp && !stuck && now >= conditionsAtMs) {
      phase = Phase::kIdle;
      atConditions = true;
      Enter(armed ? kStateReadyToTrigger : kStateIdle);
      armed = false;
    }
    if (phase == Phase::kDrawing && now >= injectMs - InjectMs()) {
      phase = Phase::kInjecting;
      Enter(kStateRunning);
    }
    if (phase == Phase::kInjecting && now >= injectMs) {
      // The model has known of this injection since the draw began.
      phase = Phase::kRun;
      announced.reset();
      ++injections;
    }
    if (phase != Phase::kRun) return;
    // A sampler stuck in running goes on past its run time.
    const bool ends = !(stuck && state == kStateRunning) && now >= endMs && shownRunning;
    const std::int64_t until = ends ? endMs : std::min(now, endMs);
    Sample(static_cast<double>(until - injectMs));
    const FaultSettings& faults = settings.faults;
    if (faults.errorAtMinute && !errorRaised &&
        *faults.errorAtMinute * 60000.0 <= static_cast<double>(until - injectMs)) {
      errorRaised = true;
      errors.push_back({faults.errorLevel, 0, faults.errorText});
    }
    if (ends) {
      phase = Phase::kIdle;
      Enter(kStateIdle);
    }
  }

  std::int64_t InjectMs() const {
    return static_cast<std::int64_t>(settings.injectSeconds * 1000.0);
  }

  // Tray temperatures of the run up to untilMs after the injection, each at its own time.
  void Sample(double untilMs) {
    const double rate = settings.samplingRate;
    // Each time is worked out from the sample's number, not by adding intervals, so rounding does
    // not build up. At a rate of 2 the values fall at 500, 1000 and 1500 ms; nextSample carries on
    // where the last call stopped.
    for (; static_cast<double>(nextSample) * 1000.0 / rate <= untilMs; ++nextSample) {
      const double at =
          static_cast<double>(injectMs) + static_cast<double>(nextSample) * 1000.0 / rate;
      values.push_back(static_cast<float>(TrayCelsius(at)));
      if (values.size() > kMaxQueuedValues) values.pop_front();
    }
  }

  // Why a vial and volume cannot be injected; empty when they can.
  std::string Problem(const std::string& vialText, double microlitres,
                      const BedLayout* layout) const {
    // The negated comparison also catches NaN, which would pass a plain test for values of 0 or
    // less.
    if (!(microlitres > 0))
      return platform::StrFormat("injection volume %g uL is not above 0", microlitres);
    if (microlitres > settings.syringeMicrolitres)
      return platform::StrFormat("injection volume %g uL is more than the %g uL syringe holds",
                                 microlitres, settings.syringeMicrolitres);
    VialAddress address;
    std::string error;
    if (!ParseVial(vialText, &address, &error)) return error;
    if (layout) return CheckVialOnBed(address, *layout);
    return {};
  }

  void StartSetup(std::int64_t now) {
    atConditions = false;
    phase = Phase::kSettingUp;
    // With a setup time of 0 the conditions are still not reached here, but in the next Advance.
    conditionsAtMs = now + static_cast<std::int64_t>(settings.setupSeconds * 1000.0);
    const std::optional<LONG> stuckState = settings.faults.stuckInState;
    // A stuck state that IsReachedNaturally denies is entered here in place of busy, and Enter
    // then holds it. Other stuck states take hold when the normal sequence enters them.
    Enter(stuckState && !IsReachedNaturally(*stuckState) ? *stuckState : kStateBusy);
  }

  std::u16string StatusXml(std::int64_t now) override {
    std::string xml = platform::StrFormat(
        "<AutosamplerStatus><State>%d</State><Phase>%s</Phase><Vial>%s</Vial>"
        "<Volume>%.3f</Volume><NextVial>%s</NextVial><NextVolume>%.3f</NextVolume>"
        "<InjectAhead>%s</InjectAhead><RunTime>%.4f</RunTime>"
        "<TrayTemperature>%.2f</TrayTemperature><Injections>%d</Injections>",
        static_cast<int>(state), PhaseName(phase), EscapeXml(vial).c_str(), volume,
        EscapeXml(nextVial).c_str(), nextVolume, injectAhead ? "true" : "false", RunMinutes(now),
        TrayCelsius(static_cast<double>(now)), static_cast<int>(injections));
    if (settings.hasElevator) {
      xml += "<HasElevator>true</HasElevator><ElevStatus>" + EscapeXml(settings.elevatorStatus) +
             "</ElevStatus>" +
             platform::StrFormat("<ElevPlateNumInAS1>%d</ElevPlateNumInAS1>",
                                 static_cast<int>(settings.elevatorPlate));
    } else {
      xml += "<HasElevator>false</HasElevator>";
    }
    return platform::ToUtf16(xml + "</AutosamplerStatus>");
  }
};

SimulatedAutosampler::SimulatedAutosampler(const CLSID& settingsClass)
    : ComponentShell(std::make_unique<SamplerState>(ReadSettings(settingsClass))),
      sampler_(static_cast<SamplerState&>(Shell())) {}

SimulatedAutosampler::~SimulatedAutosampler() {
  // An injection still ahead never happens.
  if (sampler_.announced) LcSystemModel::Shared().WithdrawInjection(*sampler_.announced);
}

HRESULT SimulatedAutosampler::PrintMethod(const std::u16string& methodXml,
                                          const std::u16string& /*extra*/, LONG /*printType*/,
                                          std::u16string* report) {
  if (!report) return E_POINTER;
  return Operation(sampler_, "PrintMethod", [&] {
    if (methodXml.empty()) {
      *report = sampler_.method ? platform::ToUtf16(sampler_.method->Report())
                                : u"Simulated autosampler\r\nNo method loaded\r\n";
      return S_OK;
    }
    AutosamplerMethod method;
    if (!ParseMethod(methodXml, &method)) return E_INVALIDARG;
    *report = platform::ToUtf16(method.Report());
    return S_OK;
  });
}

HRESULT SimulatedAutosampler::SetupMethod(const std::u16string& methodXml,
                                          BYTE /*gotoInitialConditions*/, BYTE /*noEventRun*/,
                                          const std::u16string& /*extra*/) {
  return Operation(sampler_, "SetupMethod", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    sampler_.Advance(now);
    AutosamplerMethod method;
    if (!ParseMethod(methodXml, &method)) return E_INVALIDARG;
    if (sampler_.stuck) return S_OK;
    if (sampler_.state == kStateInitializing || sampler_.InRun()) return E_UNEXPECTED;
    sampler_.SetTray(method.trayCelsius.value_or(sampler_.settings.ambientCelsius), now);
    sampler_.method = std::move(method);
    sampler_.armed = false;
    sampler_.values.clear();
    sampler_.StartSetup(now);
    return S_OK;
  });
}

HRESULT SimulatedAutosampler::RunFunctions(const std::u16string& functionsXml) {
  return Operation(sampler_, "RunFunctions", [&] {
    platform::XmlDocument document;
    if (!document.LoadXml(functionsXml)) return E_INVALIDARG;
    if (sampler_.state == kStateInitializing && !sampler_.stuck) return E_UNEXPECTED;
    // A sampler has no functions of its own to switch.
    return S_OK;
  });
}

HRESULT SimulatedAutosampler::EnableRun(BYTE /*externalTrigger*/, LONG /*reserved*/) {
  return Operation(sampler_, "EnableRun", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    sampler_.Advance(now);
    if (sampler_.stuck) return S_OK;
    if (sampler_.InRun()) return E_UNEXPECTED;
    return sampler_.Arm(now);
  });
}

HRESULT SimulatedAutosampler::TriggerMethod() {
  return Operation(sampler_, "TriggerMethod", [&] {
    // The injection, not a trigger, starts a sampler's run.
    if (sampler_.state == kStateInitializing && !sampler_.stuck) return E_UNEXPECTED;
    return S_OK;
  });
}

HRESULT SimulatedAutosampler::Stop(LONG /*reserved*/) {
  return Operation(sampler_, "Stop", [&] {
    sampler_.Advance(platform::Clock::MonotonicMs());
    if (sampler_.stuck || sampler_.state == kStateInitializing) return S_OK;
    if (sampler_.phase == Phase::kSettingUp) sampler_.atConditions = false;
    // Stopped before the sample reached the column: nothing was injected.
    if (sampler_.announced) {
      LcSystemModel::Shared().WithdrawInjection(*sampler_.announced);
      sampler_.announced.reset();
    }
    sampler_.phase = Phase::kIdle;
    sampler_.armed = false;
    sampler_.Enter(kStateIdle);
    return S_OK;
  });
}

HRESULT SimulatedAutosampler::ValidateSampleParameters(const std::u16string& vial, float volume,
                                                       const std::u16string& /*vialAgain*/,
                                                       const std::u16string& bedLayoutXml,
                                                       BYTE* valid) {
  if (!valid) return E_POINTER;
  return Operation(sampler_, "ValidateSampleParameters", [&] {
    if (sampler_.settings.validationNotImplemented) return E_NOTIMPL;
    // The layout given with the call, else the one SetBedLayout stored; with neither only the
    // vial's form is checked.
    std::optional<BedLayout> given;
    if (!bedLayoutXml.empty()) {
      BedLayout layout;
      std::string error;
      if (!ParseBedLayout(bedLayoutXml, &layout, &error)) return E_INVALIDARG;
      given = std::move(layout);
    }
    const BedLayout* layout = given ? &*given : sampler_.bed ? &*sampler_.bed : nullptr;
    const std::string text = TrimmedText(platform::ToUtf8(vial));
    std::string problem = sampler_.Problem(text, volume, layout);
    if (problem.empty() && sampler_.settings.rejectSamples)
      problem = "the sampler rejects every sample";
    *valid = problem.empty() ? 1 : 0;
    if (!problem.empty())
      sampler_.errors.push_back(
          {kWarning, 0, platform::ToUtf16("Sample " + text + " rejected: " + problem)});
    return S_OK;
  });
}

HRESULT SimulatedAutosampler::SetBedLayout(const std::u16string& bedLayoutXml) {
  return Operation(sampler_, "SetBedLayout", [&] {
    if (sampler_.settings.bedLayoutNotImplemented) return E_NOTIMPL;
    BedLayout layout;
    std::string error;
    if (!ParseBedLayout(bedLayoutXml, &layout, &error)) return E_INVALIDARG;
    sampler_.bed = std::move(layout);
    return S_OK;
  });
}

HRESULT SimulatedAutosampler::DrawSample(float volume, const std::u16string& vial, BYTE injectAhead,
                                         float nextVolume, const std::u16string& nextVial) {
  return Operation(sampler_, "DrawSample", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    sampler_.Advance(now);
    if (sampler_.stuck) return S_OK;
    if (sampler_.state != kStateReadyToTrigger) return E_UNEXPECTED;
    const std::string text = TrimmedText(platform::ToUtf8(vial));
    const std::string problem =
        sampler_.Problem(text, volume, sampler_.bed ? &*sampler_.bed : nullptr);
    if (!problem.empty()) {
      sampler_.errors.push_back(
          {kWarning, 0, platform::ToUtf16("Sample " + text + " not drawn: " + problem)});
      return E_INVALIDARG;
    }
    SamplerState& d = sampler_;
    d.vial = text;
    d.volume = volume;
    d.nextVial = TrimmedText(platform::ToUtf8(nextVial));
    d.nextVolume = std::isfinite(nextVolume) ? nextVolume : 0.0;
    d.injectAhead = injectAhead != 0;
    d.drawStartMs = now;
    d.injectMs = now + static_cast<std::int64_t>(d.settings.drawSeconds * 1000.0) + d.InjectMs();
    d.endMs = d.injectMs + static_cast<std::int64_t>(d.method->runTimeMinutes * 60000.0);
    d.nextSample = 1;
    d.shownRunning = false;
    d.errorRaised = false;
    d.values.clear();
    // Told now, counted from its clock time on: the detectors see it the moment it happens,
    // however seldom the sampler is polled.
    d.announced = LcSystemModel::Shared().AutosamplerInjected({d.vial, d.volume, d.injectMs});
    d.phase = Phase::kDrawing;
    d.Enter(kStateBusy);
    d.Advance(now);
    return S_OK;
  });
}

HRESULT SimulatedAutosampler::GetChannels(const std::u16string* /*methodXml*/,
                                          std::vector<ChannelDescription>* channels) {
  if (!channels) return E_POINTER;
  return Operation(sampler_, "GetChannels", [&] {
    ChannelDescription channel;
    channel.number = kAutosamplerChannelTrayTemperature;
    channel.name = u"Tray Temperature";
    channel.type = kChannelTypeAnalog;
    channel.samplingRate = static_cast<float>(sampler_.settings.samplingRate);
    channel.fullScale = 100.0f;
    channel.units = u"\u00B0C";
    *channels = {std::move(channel)};
    return S_OK;
  });
}

HRESULT SimulatedAutosampler::SelectChannels(const std::vector<ChannelSelection>& /*selection*/) {
  return Operation(sampler_, "SelectChannels", [] { return E_NOTIMPL; });
}

HRESULT SimulatedAutosampler::GetData(LONG channel, LONG* byteLength, BYTE* buffer) {
  if (!byteLength) return E_POINTER;
  return DataRead(sampler_, channel, [&] {
    if (channel != kAutosamplerChannelTrayTemperature || *byteLength < 0) return E_INVALIDARG;
    if (!buffer && *byteLength > 0) return E_POINTER;
    sampler_.Advance(platform::Clock::MonotonicMs());
    TakeFloats(sampler_.values, byteLength, buffer);
    return S_OK;
  });
}

platform::ComponentFactory SimulatedAutosamplerFactory(const CLSID& settingsClass) {
  // Captured by value, because the factory can outlive the reference it was made from.
  return [settingsClass](REFIID iid, void** out) {
    return platform::CreateComObject<SimulatedAutosampler>(iid, out, settingsClass);
  };
}

}  // namespace inlet_sim
