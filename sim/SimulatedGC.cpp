/*
 * Simulates a gas chromatograph as a state machine on the platform clock, with no thread or timer
 * of its own. Calls that change the state first bring it up to the present through Advance, which
 * dates each overdue change at the moment it was due. A run needs an identified GC, a method, an
 * equilibrated oven, then EnableRun and TriggerMethod; it passes through preparation, injection,
 * run and an optional post run back to idle. The trigger also announces the coming injection to
 * the shared GC model, and the plan is withdrawn if the run ends before it happens.
 */
#include "sim/SimulatedGC.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"
#include "sim/GcMethod.h"
#include "sim/GcSystemModel.h"
#include "sim/HostSample.h"
#include "sim/SimulatorFaults.h"
#include "sim/SimulatorSettings.h"
#include "sim/SimulatorSupport.h"

namespace inlet_sim {

namespace {

constexpr LONG kWarning = 2;
constexpr double kMaxSeconds = 86400.0;
// As a ready time this keeps `now >= readyAtMs` false for every clock time, so a GC that is off
// never equilibrates.
constexpr double kNever = std::numeric_limits<double>::infinity();

// A default stays in force when the key has no usable value. An empty cryoMinutes means that
// coolant is neither counted nor reported.
struct GcSettings {
  bool onAtStart = false;
  double equilibrationSeconds = kDefaultGcEquilibrationSeconds;
  double toleranceC = kDefaultGcReadyToleranceC;
  double tauMinutes = kDefaultOvenTimeConstantSeconds / 60.0;
  double ambientC = kDefaultAmbientC;
  double standbyC = kDefaultStandbyC;
  double standbyPsi = kDefaultStandbyPsi;
  double prepSeconds = kDefaultPrepSeconds;
  std::optional<double> cryoMinutes;
  std::vector<GcColumn> columns{GcColumn{}, GcColumn{}};
  FaultSettings faults;
};

// Both bounds are included. A missing, non-finite or outlying value gives nullopt and is never
// clamped: a ReadyToleranceC of 0 leaves the default tolerance, not 0.01.
std::optional<double> InRange(std::optional<double> value, double low, double high) {
  if (!value || !std::isfinite(*value) || *value < low || *value > high) return std::nullopt;
  return value;
}

GcSettings ReadSettings(const CLSID& settingsClass) {
  const SimulatorSettings key(kGcSimulatorSettingsRoot + platform::FormatGuid(settingsClass));
  GcSettings s;
  if (const auto text = key.Text("GCAtStart"))
    s.onAtStart = platform::EqualsNoCase(TrimmedText(*text), "On");
  if (const auto v = InRange(key.Number("EquilibrationSeconds"), 0, kMaxSeconds))
    s.equilibrationSeconds = *v;
  if (const auto v = InRange(key.Number("ReadyToleranceC"), 0.01, 100)) s.toleranceC = *v;
  if (const auto v = InRange(key.Number("OvenTimeConstantSeconds"), 0, 3600))
    s.tauMinutes = *v / 60.0;
  if (const auto v = InRange(key.Number("AmbientTempC"), -80, 60)) s.ambientC = *v;
  if (const auto v = InRange(key.Number("StandbyTempC"), -80, 450)) s.standbyC = *v;
  if (const auto v = InRange(key.Number("StandbyPressurePsi"), 0, 150)) s.standbyPsi = *v;
  if (const auto v = InRange(key.Number("PrepSeconds"), 0, kMaxSeconds)) s.prepSeconds = *v;
  if (const auto v = InRange(key.Number("CryoTimeOutMinutes"), 0, 100000)) s.cryoMinutes = *v;
  GcColumn first;
  if (const auto v = InRange(key.Number("ColumnLengthM"), 0.1, 200)) first.lengthM = *v;
  if (const auto v = InRange(key.Number("ColumnDiameterMm"), 0.05, 1)) first.diameterMm = *v;
  // The second column starts as a copy, so the general values apply to both. With ColumnLengthM 15
  // and Column1LengthM 25 the lengths are 15 and 25; without the latter both are 15.
  GcColumn second = first;
  if (const auto v = InRange(key.Number("Column1LengthM"), 0.1, 200)) second.lengthM = *v;
  if (const auto v = InRange(key.Number("Column1DiameterMm"), 0.05, 1)) second.diameterMm = *v;
  s.columns = {first, second};
  // Only exactly 1 drops the second column; other values keep both. The list is thus never empty,
  // which ConditionsAt relies on when it takes the front.
  if (const auto count = key.Number("Columns"); count && *count == 1) s.columns.resize(1);
  s.faults = ReadFaultSettings(key, u"Simulated GC error");
  return s;
}

// kIdle covers both the oven still settling and the GC waiting ready; readyAtMs tells them apart.
// kPrep lasts from the trigger to the injection, kRun from there to the end of the method's run
// time.
enum class Phase { kIdle, kArmed, kPrep, kRun, kPostRun };

}  // namespace

struct SimulatedGC::GcState final : ShellState {
  // The base is initialised before the members, so the faults are read before `s` is moved from.
  // `on` must be set before GoToInitial, which derives the setpoint and the ready time from it;
  // ambient is passed because the oven has no earlier course to start from.
  explicit GcState(GcSettings s) : ShellState(s.faults), settings(std::move(s)) {
    on = settings.onAtStart;
    cryoLeftMinutes = settings.cryoMinutes.value_or(0);
    GoToInitial(platform::Clock::MonotonicMs(), settings.ambientC);
  }

  const GcSettings settings;

  // Everything below is guarded by `mutex`.
  bool identified = false;
  // Once set, nothing here clears it: Advance makes no more phase changes, and otherwise
  // acceptable commands return S_OK without effect.
  std::optional<LONG> stuckState;
  bool on = false;
  std::optional<GcMethod> method;
  Phase phase = Phase::kIdle;
  OvenTrack oven;
  double readyAtMs = kNever;
  std::int64_t triggerMs = 0;
  std::int64_t injectionMs = 0;
  std::int64_t runEndMs = 0;
  std::int64_t postEndMs = 0;
  std::optional<GcRunConditions> run;  // from the injection to the end of the run
  // The injection announced to the model at the trigger, with its conditions, until it happens.
  std::optional<GcRunConditions> planned;
  // The model's number for the planned injection, needed to withdraw it.
  std::uint64_t announced = 0;
  double cryoLeftMinutes = 0;
  // The clock time up to which waiting has been charged to the coolant, so that repeated calls do
  // not charge the same minutes twice.
  double cryoCountedToMs = 0;
  bool errorRaised = false;

  // Counts from the trigger, not the injection, so the preparation is included: 90000 ms after the
  // trigger is minute 1.5.
  std::optional<double> RunMinutesAt(std::int64_t now) const override {
    if (!Running()) return std::nullopt;
    return static_cast<double>(now - triggerMs) / 60000.0;
  }

  bool Running() const { return phase == Phase::kPrep || phase == Phase::kRun; }

  void Warn(const std::string& text) { errors.push_back({kWarning, 0, platform::ToUtf16(text)}); }

  double IdleSetpoint() const {
    if (!on) return settings.ambientC;
    return method ? method->oven.initial : settings.standbyC;
  }

  bool Equilibrated(double now) const {
    return on && (phase == Phase::kIdle || phase == Phase::kArmed) && now >= readyAtMs;
  }

  LONG ReportedState(std::int64_t now) override { return State(static_cast<double>(now)); }

  // The flag is set before CheckStuck because State reports initializing until then, and a fault
  // naming a later state could not match.
  void Identified(std::int64_t now) override {
    Advance(now);
    identified = true;
    CheckStuck(static_cast<double>(now));
  }

  bool AtConditions(std::int64_t now) const override {
    return method && Equilibrated(static_cast<double>(now));
  }

  // The order matters: a stuck state hides everything else, and an unidentified GC reports
  // initializing whatever its phase. An idle GC that is on is busy until its oven has
  // equilibrated.
  LONG State(double now) const {
    if (stuckState) return *stuckState;
    if (!identified) return kStateInitializing;
    switch (phase) {
      case Phase::kIdle:
        return on && !Equilibrated(now) ? kStateBusy : kStateIdle;
      case Phase::kArmed:
        return kStateReadyToTrigger;
      case Phase::kPrep:
      case Phase::kRun:
        return kStateRunning;
      case Phase::kPostRun:
        return kStateBusy;
    }
    return kStateBusy;
  }

  // A stuck-state fault freezes the GC in the first of its states that is the one named.
  void CheckStuck(double now) {
    const std::optional<LONG> stuck = settings.faults.stuckInState;
    if (stuck && !stuckState && State(now) == *stuck) stuckState = *stuck;
  }

  // Back to the conditions between runs, from the clock time `atMs` on.
  void GoToInitial(std::int64_t atMs, std::optional<double> fromC = std::nullopt) {
    // A run ended before its injection injected nothing.
    if (planned) GcSystemModel::Shared().Withdraw(announced);
    // Inject empties the plan as well, so ending a run after its injection withdraws nothing.
    planned.reset();
    phase = Phase::kIdle;
    run.reset();
    // Must be read from the old course before the next statement replaces it, so the oven
    // continues from its actual temperature.
    const double startC = fromC ? *fromC : oven.TemperatureAt(static_cast<double>(atMs));
    oven = OvenTrack::Constant(atMs, startC, IdleSetpoint(), settings.tauMinutes);
    // Ready means within tolerance and then held for the equilibration time: if the oven comes
    // within tolerance at 300000 ms and equilibration takes 120 s, readyAtMs is 420000.
    readyAtMs =
        on ? oven.WithinToleranceMs(settings.toleranceC) + settings.equilibrationSeconds * 1000.0
           : kNever;
    cryoCountedToMs = static_cast<double>(atMs);
  }

  // The error's minute counts from the trigger: triggered at 1000000 ms with errorAtMinute 2, it
  // is due at 1120000. The flag limits it to once per run, and TriggerMethod clears it.
  void RaiseDueError(double untilMs) {
    const FaultSettings& faults = settings.faults;
    if (faults.errorAtMinute && !errorRaised &&
        static_cast<double>(triggerMs) + *faults.errorAtMinute * 60000.0 <= untilMs) {
      errorRaised = true;
      errors.push_back({faults.errorLevel, 0, faults.errorText});
    }
  }

  // The run's conditions from an injection at `atMs`: the oven's course up to then is fixed once
  // the run is triggered.
  GcRunConditions ConditionsAt(std::int64_t atMs) const {
    GcRunConditions conditions;
    conditions.method = *method;
    conditions.column = settings.columns.front();
    // `atMs` may lie in the future, since the course gives a temperature for a time rather than a
    // current reading.
    conditions.ovenAtInjectionC = oven.TemperatureAt(static_cast<double>(atMs));
    conditions.tauMinutes = settings.tauMinutes;
    return conditions;
  }

  // Tells the model of the injection when the run is triggered, so the FID can time its run
  // from it however seldom the GC is asked.
  void Announce(std::int64_t atMs) {
    // Kept so that Inject later runs the oven with the very conditions the model was given.
    planned = ConditionsAt(atMs);
    announced = GcSystemModel::Shared().Injected(HostSampleAt(atMs), *planned);
  }

  // Takes over the plan if there is one, so that an injection already announced is not announced
  // again. `atMs` is the due moment, which can be earlier than the call that gets here.
  void Inject(std::int64_t atMs) {
    const bool wasAnnounced = planned.has_value();
    GcRunConditions conditions = wasAnnounced ? std::move(*planned) : ConditionsAt(atMs);
    planned.reset();
    if (!wasAnnounced) GcSystemModel::Shared().Injected(HostSampleAt(atMs), conditions);
    // Has to precede the move into `run`, which leaves `conditions` without its contents.
    oven = conditions.Oven(atMs);
    run = std::move(conditions);
    phase = Phase::kRun;
    // The method's run time starts at the injection, so the preparation comes on top: 10 minutes
    // end 600000 ms after `atMs`.
    runEndMs = atMs + static_cast<std::int64_t>(std::llround(method->runTimeMinutes * 60000.0));
  }

  // The post-run values are copied first because `run` is reset before they are used. Without a
  // post-run temperature, or with a duration of 0, the GC goes straight back to its initial
  // conditions.
  void EndRun(std::int64_t atMs) {
    const std::optional<double> postC = run->method.postRunTempC;
    const double postMinutes = run->method.postRunMinutes;
    if (postC && postMinutes > 0) {
      phase = Phase::kPostRun;
      run.reset();
      oven = OvenTrack::Constant(atMs, oven.TemperatureAt(static_cast<double>(atMs)), *postC,
                                 settings.tauMinutes);
      postEndMs = atMs + static_cast<std::int64_t>(std::llround(postMinutes * 60000.0));
      return;
    }
    GoToInitial(atMs);
  }

  // The coolant runs out while the GC waits ready: it switches itself off.
  void CountCryo(std::int64_t now) {
    if (!settings.cryoMinutes) return;
    const double nowMs = static_cast<double>(now);
    if (on && (phase == Phase::kIdle || phase == Phase::kArmed)) {
      // Charging starts at the later of the two times, so heating up and settling cost no coolant.
      // Counted to 0 ms, ready at 60000 and asked at 180000, the GC has spent 2 minutes.
      const double from = std::max(cryoCountedToMs, readyAtMs);
      if (nowMs > from) {
        const double spent = (nowMs - from) / 60000.0;
        if (spent >= cryoLeftMinutes) {
          // The switch-off is dated when the coolant ran out, not when it was noticed: with 1
          // minute left in that example, at 120000 ms. The oven therefore has been cooling since
          // then.
          const auto outMs = static_cast<std::int64_t>(from + cryoLeftMinutes * 60000.0);
          cryoLeftMinutes = 0;
          on = false;
          GoToInitial(outMs);
          Warn("Cryo coolant timed out: the GC has switched itself off");
        } else {
          cryoLeftMinutes -= spent;
        }
      }
    }
    // Moved on in other phases too, so time spent in a run is not charged afterwards.
    cryoCountedToMs = nowMs;
  }

  // Brings the simulation up to the clock's time, each change at its own moment.
  void Advance(std::int64_t now) override {
    if (!stuckState) {
      // One late call may cross several changes, each of which sets the due time of the next.
      // Triggered at 0 with 30 s of preparation, a 10-minute run and a 2-minute post run, a call
      // at 800000 ms handles the injection at 30000, the run's end at 630000 and the post run's
      // end at 750000.
      for (bool changed = true; changed;) {
        changed = false;
        if (phase == Phase::kPrep && now >= injectionMs) {
          Inject(injectionMs);
          changed = true;
        } else if (phase == Phase::kRun && now >= runEndMs) {
          // Checked up to the run's end only, and before EndRun leaves the phase: an error due
          // after the end is not raised, however late the call comes.
          RaiseDueError(static_cast<double>(runEndMs));
          EndRun(runEndMs);
          changed = true;
        } else if (phase == Phase::kPostRun && now >= postEndMs) {
          GoToInitial(postEndMs);
          changed = true;
        }
      }
      // Follows the loop because the phase and readyAtMs must be current before waiting time is
      // charged.
      CountCryo(now);
    }
    // Outside the stuckState test, so a GC stuck while running still raises its timed error.
    if (Running()) RaiseDueError(static_cast<double>(now));
    CheckStuck(static_cast<double>(now));
  }

  // Repeating the present setting changes nothing, so "On" during a run leaves the run alone. A
  // real switch-on starts with the full coolant time.
  void SwitchOn(bool value, std::int64_t now) {
    if (value == on) return;
    on = value;
    if (on && settings.cryoMinutes) cryoLeftMinutes = *settings.cryoMinutes;
    // Switching off ends whatever the GC was doing.
    GoToInitial(now);
  }

  struct Inlet {
    double pressure = 0;
    double flow = 0;
  };

  // One of pressure and flow is programmed, and the other is computed from it for the column at
  // the present oven temperature. A run follows the method's program from the injection; otherwise
  // the method's initial value applies, or the standby pressure when no method is loaded. A GC
  // that is off shows zero for both.
  Inlet InletOf(const GcColumn& column, double now) const {
    if (!on) return {};
    const double celsius = oven.TemperatureAt(now);
    GcInletMode mode = GcInletMode::kPressure;
    double programmed = settings.standbyPsi;
    if (phase == Phase::kRun && run) {
      mode = run->method.inletMode;
      programmed = run->method.inlet.At((now - static_cast<double>(injectionMs)) / 60000.0);
    } else if (method) {
      mode = method->inletMode;
      programmed = method->inlet.initial;
    }
    if (mode == GcInletMode::kPressure)
      return {programmed, ColumnFlow(column, programmed, celsius)};
    return {ColumnPressure(column, programmed, celsius), programmed};
  }

  const char* Readiness(double now) const {
    // Stuck in a state of its own (diagnostics, failed ...) the GC is not ready for anything.
    if (stuckState && !IsReachedNaturally(*stuckState)) return "Not Ready";
    // Tested before the next case, which an armed GC would also meet.
    if (phase == Phase::kArmed) return "Ready For Prep";
    // A run in progress is the GC doing what it was made ready for.
    if (on && (Running() || Equilibrated(now))) return "Ready";
    return "Not Ready";
  }

  const char* RunState() const {
    switch (phase) {
      case Phase::kPrep:
        return "Pre Run";
      case Phase::kRun:
        return "Run";
      case Phase::kPostRun:
        return "Post Run";
      default:
        return "Idle";
    }
  }

  // The preparation shows the whole run time because the run has not begun to count. A GC stuck in
  // its run can pass runEndMs, where the lower limit keeps the value from going negative.
  double RunTimeRemaining(double now) const {
    if (phase == Phase::kPrep) return method->runTimeMinutes;
    if (phase == Phase::kRun) return std::max(0.0, (static_cast<double>(runEndMs) - now) / 60000.0);
    return 0;
  }

  // Describes the state as it stands at `nowMs` and does not advance it; State and Readiness are
  // computed separately, so a change to the phases has to be made in both.
  std::u16string StatusXml(std::int64_t nowMs) override {
    const auto now = static_cast<double>(nowMs);
    std::string xml = platform::StrFormat(
        "<GCStatus><State>%d</State><Power>%s</Power><Readiness>%s</Readiness>"
        "<RunTimeRemaining>%.2f</RunTimeRemaining>",
        static_cast<int>(State(now)), on ? "On" : "Off", Readiness(now), RunTimeRemaining(now));
    if (settings.cryoMinutes)
      xml += platform::StrFormat("<CryoTimeOut>%.2f</CryoTimeOut>", cryoLeftMinutes);
    xml += platform::StrFormat("<RunState>%s</RunState>", RunState());
    xml += platform::StrFormat(
        "<Oven><OvenTemp>%.1f</OvenTemp><OvenSetpoint>%.1f</OvenSetpoint></Oven><Inlet>",
        oven.TemperatureAt(now), on ? oven.SetpointAt(now) : settings.ambientC);
    // The element names carry the index from 0: Column0Pressure and Column0Flow, then
    // Column1Pressure and Column1Flow if there is a second column.
    for (std::size_t i = 0; i < settings.columns.size(); ++i) {
      const Inlet inlet = InletOf(settings.columns[i], now);
      xml += platform::StrFormat(
          "<Column%zuPressure>%.2f</Column%zuPressure><Column%zuFlow>%.3f</Column%zuFlow>", i,
          inlet.pressure, i, i, inlet.flow, i);
    }
    xml +=
        platform::StrFormat("</Inlet><ALS><ALSCurrentState>%s</ALSCurrentState></ALS></GCStatus>",
                            phase == Phase::kPrep ? "Preparing Samples" : "Idle");
    return platform::ToUtf16(xml);
  }
};

// The shell holds the state and `gc_` is a typed reference to the same object; the cast is valid
// because that object was created as a GcState just above.
SimulatedGC::SimulatedGC(const CLSID& settingsClass)
    : ComponentShell(std::make_unique<GcState>(ReadSettings(settingsClass))),
      gc_(static_cast<GcState&>(Shell())) {}

SimulatedGC::~SimulatedGC() = default;

// Printing a given text only parses it and does not load it. If it is refused, `report` is left as
// it was.
HRESULT SimulatedGC::PrintMethod(const std::u16string& methodXml, const std::u16string& /*extra*/,
                                 LONG /*printType*/, std::u16string* report) {
  if (!report) return E_POINTER;
  return Operation(gc_, "PrintMethod", [&] {
    // An empty text asks for the method the GC holds.
    if (methodXml.empty()) {
      *report = platform::ToUtf16(gc_.method ? gc_.method->Report()
                                             : "Simulated GC\r\nNo method loaded\r\n");
      return S_OK;
    }
    GcMethod method;
    std::string error;
    if (!ParseGcMethod(methodXml, &method, &error)) return E_INVALIDARG;
    *report = platform::ToUtf16(method.Report());
    return S_OK;
  });
}

HRESULT SimulatedGC::SetupMethod(const std::u16string& methodXml, BYTE /*gotoInitialConditions*/,
                                 BYTE /*noEventRun*/, const std::u16string& /*extra*/) {
  return Operation(gc_, "SetupMethod", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    gc_.Advance(now);
    GcMethod method;
    std::string error;
    // Parsed into a local, so a refused text leaves the held method in place. This comes before
    // the stuck test: a bad method gives E_INVALIDARG even when the GC is stuck.
    if (!ParseGcMethod(methodXml, &method, &error)) {
      gc_.Warn("GC method refused: " + error);
      return E_INVALIDARG;
    }
    if (gc_.stuckState) return S_OK;
    if (!gc_.identified || gc_.Running()) {
      gc_.Warn(gc_.identified ? "GC method refused: a run is in progress"
                              : "GC method refused: the GC is not identified yet");
      return E_UNEXPECTED;
    }
    gc_.method = std::move(method);
    // A named state that the GC does not reach by itself would never match in CheckStuck, so it is
    // entered here, once a method has been accepted.
    const std::optional<LONG> stuck = gc_.settings.faults.stuckInState;
    if (stuck && !IsReachedNaturally(*stuck)) {
      gc_.stuckState = *stuck;
      return S_OK;
    }
    // A post run finishes first; then the oven goes to the new method's initial conditions.
    if (gc_.phase != Phase::kPostRun) gc_.GoToInitial(now);
    gc_.CheckStuck(static_cast<double>(now));
    return S_OK;
  });
}

HRESULT SimulatedGC::RunFunctions(const std::u16string& functionsXml) {
  return Operation(gc_, "RunFunctions", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    gc_.Advance(now);
    platform::XmlDocument document;
    if (!document.LoadXml(functionsXml)) {
      gc_.Warn("GC functions refused: the text is not well-formed XML");
      return E_INVALIDARG;
    }
    // Functions other than the GC's are not this instrument's: they are ignored.
    const platform::XmlNode gc = document.DocumentElement().SelectSingleNode(u"GC");
    if (!gc) return S_OK;
    const std::string value = TrimmedText(platform::ToUtf8(gc.Text()));
    bool on = false;
    if (platform::EqualsNoCase(value, "On")) {
      on = true;
    } else if (!platform::EqualsNoCase(value, "Off")) {
      gc_.Warn("GC function refused: GC must be On or Off, not \"" + value + "\"");
      return E_INVALIDARG;
    }
    if (gc_.stuckState) return S_OK;
    if (!gc_.identified) {
      gc_.Warn("GC function refused: the GC is not identified yet");
      return E_UNEXPECTED;
    }
    // Switching off is allowed in any phase: it ends a run, and withdraws its injection if that is
    // still to come.
    gc_.SwitchOn(on, now);
    gc_.CheckStuck(static_cast<double>(now));
    return S_OK;
  });
}

HRESULT SimulatedGC::EnableRun(BYTE /*externalTrigger*/, LONG /*reserved*/) {
  return Operation(gc_, "EnableRun", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    gc_.Advance(now);
    if (gc_.stuckState) return S_OK;
    // Arming twice succeeds without a new check or warning.
    if (gc_.phase == Phase::kArmed) return S_OK;
    // Equilibrated is false in the preparation, run and post run, so this also refuses to arm
    // during those.
    if (!gc_.method || !gc_.Equilibrated(static_cast<double>(now))) {
      gc_.Warn(!gc_.method ? "GC run not enabled: no method is loaded"
                           : "GC run not enabled: the GC is not ready");
      return E_UNEXPECTED;
    }
    gc_.phase = Phase::kArmed;
    gc_.CheckStuck(static_cast<double>(now));
    return S_OK;
  });
}

// The arming can be gone by now: a new method or a coolant timeout puts the GC back to idle, and
// EnableRun is needed again.
HRESULT SimulatedGC::TriggerMethod() {
  return Operation(gc_, "TriggerMethod", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    gc_.Advance(now);
    if (gc_.stuckState) return S_OK;
    if (gc_.phase != Phase::kArmed || !gc_.Equilibrated(static_cast<double>(now))) {
      gc_.Warn(gc_.phase != Phase::kArmed ? "GC run not started: the run was not enabled"
                                          : "GC run not started: the GC is not ready");
      return E_UNEXPECTED;
    }
    gc_.triggerMs = now;
    // The injection follows the trigger by the preparation time: 30 s puts it at now + 30000 ms.
    gc_.injectionMs =
        now + static_cast<std::int64_t>(std::llround(gc_.settings.prepSeconds * 1000.0));
    gc_.errorRaised = false;
    if (gc_.settings.cryoMinutes) gc_.cryoLeftMinutes = *gc_.settings.cryoMinutes;
    gc_.phase = Phase::kPrep;
    gc_.CheckStuck(static_cast<double>(now));
    // Stuck in the preparation, it never injects.
    if (!gc_.stuckState) gc_.Announce(gc_.injectionMs);
    // With a preparation time of 0 the injection is already due, and this call carries it out at
    // once.
    gc_.Advance(now);
    return S_OK;
  });
}

HRESULT SimulatedGC::Stop(LONG /*reserved*/) {
  return Operation(gc_, "Stop", [&] {
    const std::int64_t now = platform::Clock::MonotonicMs();
    gc_.Advance(now);
    // An idle GC is left alone, since GoToInitial would restart its equilibration. In any other
    // phase, including armed and post run, stopping returns it to the initial conditions.
    if (gc_.stuckState || gc_.phase == Phase::kIdle) return S_OK;
    gc_.GoToInitial(now);
    gc_.CheckStuck(static_cast<double>(now));
    return S_OK;
  });
}

platform::ComponentFactory SimulatedGCFactory(const CLSID& settingsClass) {
  // Captured by value, because the factory can outlive the reference it was given.
  return [settingsClass](REFIID iid, void** out) {
    return platform::CreateComObject<SimulatedGC>(iid, out, settingsClass);
  };
}

}  // namespace inlet_sim
