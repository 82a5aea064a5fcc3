#pragma once
// The chemistry behind the simulated LC instruments of one process: which compounds each vial
// holds, how the column retains them under the gradient the pump delivers, the peaks they give
// and their UV spectra, plus baseline drift and seeded noise. The pump tells the model when it is
// triggered and an autosampler what it drew and when it injects; the detectors ask it for the
// absorbance at a time and wavelength. The model knows only what it is told. docs/simulators.md
// gives the equations, the settings, the sample-table file and which injection a run takes.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/InjectionMarks.h"
#include "sim/SimulatedPumpMethod.h"

namespace inlet_sim {

// Settings of the model under HKEY_LOCAL_MACHINE.
inline constexpr const char* kLcSimulatorSettingsKey = "SOFTWARE\\Corvan\\Simulators\\LC";

inline constexpr std::uint64_t kDefaultNoiseSeed = 20240611;
inline constexpr double kDefaultNoiseAu = 0.00002;  // standard deviation
inline constexpr double kDefaultDriftAuPerMinute = 0.00005;

// One absorption band of a UV spectrum: a Gaussian in wavelength.
struct SpectrumBand {
  double centerNm = 254;
  double widthNm = 10;  // standard deviation
  double height = 1;    // relative absorbance at the centre
};

struct Compound {
  std::string name;
  double kw = 10;        // retention factor in pure solvent A (organic fraction 0)
  double s = 4;          // slope of log10 k against the organic fraction
  double tailing = 0;    // exponential time constant of the peak, in units of its sigma
  double response = 10;  // peak area in mAU s per ng injected, at relative absorbance 1
  std::vector<SpectrumBand> bands;

  // log10 k = log10 kw - S phi
  double RetentionFactor(double organicFraction) const;
  // The sum of the bands at `nm`.
  double RelativeAbsorbance(double nm) const;
};

struct ColumnModel {
  double deadVolume = 0.2;   // mL: the dead time is deadVolume / flow
  double dwellVolume = 0.2;  // mL from the mixer to the column head
  double plates = 10000;
};

struct VialContent {
  std::string compound;
  double concentration = 0;  // ng per microlitre
};

struct SampleTable {
  ColumnModel column;
  std::vector<Compound> compounds;
  // By vial text, trimmed and in lower case.
  std::map<std::string, std::vector<VialContent>> vials;

  const Compound* FindCompound(std::string_view name) const;
  // The contents of a vial; null for a vial the table does not list.
  const std::vector<VialContent>* Vial(std::string_view vial) const;
};

// Reads a sample table. False, with "line N: ..." in *error, for a text that breaks its rules.
bool ParseSampleTable(std::string_view text, SampleTable* table, std::string* error);

// What the pump delivers from its trigger on: the method's conditions until its run time, then
// the method's initial conditions again; no flow at all when the pump was off. Before its trigger
// the pump holds the initial conditions too.
struct DeliveredGradient {
  SimulatedPumpMethod method;
  bool flowing = true;
  // Minutes of the pump's run at the injection: 0 when the trigger is the injection, negative for
  // an injection before the trigger.
  double startMinutes = 0;

  // The conditions `minutes` after the injection.
  PumpConditions At(double minutes) const;
};

struct PeakPrediction {
  double retentionMinutes = 0;  // centre of the Gaussian part, from the injection
  double sigmaMinutes = 0;
  double tauMinutes = 0;  // exponential tail; 0 for a Gaussian peak
};

// Where and how wide a compound elutes under a gradient; absent when it does not leave the
// column within kMaxElutionMinutes.
inline constexpr double kMaxElutionMinutes = 600;
std::optional<PeakPrediction> PredictPeak(const DeliveredGradient& gradient,
                                          const ColumnModel& column, const Compound& compound);

// An exponentially modified Gaussian of unit area (per minute) at time t.
double PeakShape(double t, const PeakPrediction& peak);

struct InjectedPeak {
  Compound compound;
  double amountNg = 0;
  PeakPrediction peak;
};

// One injection and the peaks it gives. Times are clock milliseconds (platform::Clock).
struct Injection {
  std::int64_t clockMs = 0;
  std::string vial;
  double volume = 0;  // microlitres
  std::vector<InjectedPeak> peaks;
  std::string problem;  // why the sample table gave no compounds, when it could not be read

  // The absorbance of the peaks alone, in AU.
  double Absorbance(double minutesSinceInjection, double nm) const;
};

struct NoiseSettings {
  std::uint64_t seed = kDefaultNoiseSeed;
  double noiseAu = kDefaultNoiseAu;
  double driftAuPerMinute = kDefaultDriftAuPerMinute;
};

// Seeded, repeatable noise: a pure function of the seed, the run time and the wavelength.
double NoiseAt(std::uint64_t seed, double runMinutes, double nm);

// What a detector needs to compute its signal for one moment, taken from the model at once.
struct SignalSource {
  std::shared_ptr<const Injection> injection;  // the latest at or before the moment; may be null
  NoiseSettings noise;

  // Absorbance in AU at `clockMs` (the detector's sample time), `runMinutes` after the
  // detector's own trigger, at `nm`: the peaks, the baseline drift and the noise.
  double Absorbance(double clockMs, double runMinutes, double nm) const;
};

class LcSystemModel {
 public:
  // The model of this process, shared by every simulator.
  static LcSystemModel& Shared();

  LcSystemModel() = default;
  LcSystemModel(const LcSystemModel&) = delete;
  LcSystemModel& operator=(const LcSystemModel&) = delete;

  // Which injection a pump trigger's run takes (docs/simulators.md, "Injection"):
  // - an autosampler injection announced while the latest run has no autosampler injection yet
  //   is that run's: it replaces the trigger's stand-in, whose peaks vanish;
  // - one announced while the latest run already has one (or before any trigger) waits for the
  //   next trigger, which then takes it and makes no stand-in;
  // - a trigger with no such injection waiting makes the stand-in: the sample the pump names
  //   (the host's current sample, injected by hand).
  // In every case the peaks start at the injection's clock time, under the gradient the pump
  // delivers around it.

  // The pump's trigger at `standIn.clockMs`: `standIn` (vial and volume) is the stand-in
  // injection, with the settings and the sample table read afresh. Never throws.
  void PumpTriggered(const DrawnSample& standIn, const SimulatedPumpMethod& method, bool flowing);
  // The same with the stand-in's sample and table given.
  void PumpTriggered(std::int64_t clockMs, const DeliveredGradient& gradient,
                     const SampleTable& table, const std::string& vial, double volume,
                     std::string problem = {});

  // An autosampler's injection of what it drew, at `drawn.clockMs`, which may lie ahead: an
  // injection counts from its clock time on. The settings and the sample table are read afresh.
  // Answers the injection's number for WithdrawInjection. Never throws.
  std::uint64_t AutosamplerInjected(const DrawnSample& drawn);
  // The same from a given table.
  std::uint64_t AutosamplerInjected(std::int64_t clockMs, const SampleTable& table,
                                    const std::string& vial, double volume,
                                    std::string problem = {});
  // Takes back an announced injection that did not happen (the sampler was stopped first): its
  // run has no injection then, and the next announcement may take its place.
  void WithdrawInjection(std::uint64_t number);

  // Injects `volume` microlitres of `vial` from `table` at `clockMs` under `gradient`, outside
  // the rules above.
  std::shared_ptr<const Injection> Inject(std::int64_t clockMs, const DeliveredGradient& gradient,
                                          const SampleTable& table, const std::string& vial,
                                          double volume, std::string problem = {});

  void SetNoise(const NoiseSettings& noise);

  // Pump triggers so far and the clock time the latest one's run counts from.
  struct Trigger {
    std::uint64_t count = 0;
    std::int64_t clockMs = 0;
  };
  Trigger LatestTrigger() const;

  // The injections announced so far (autosampler injections and pump stand-ins): a detector
  // remembers the count when it is armed and times its run from the injection announced after
  // it.
  std::uint64_t InjectionCount() const;
  // The clock time of the latest injection announced after the first `count`, unless it was
  // taken back or replaced; none when there is none.
  std::optional<std::int64_t> InjectionAfter(std::uint64_t count) const;

  SignalSource SourceAt(double clockMs) const;

 private:
  // An autosampler injection as announced, kept to predict its peaks again under the gradient of
  // the trigger that takes it.
  struct Announced {
    std::uint64_t number = 0;
    DrawnSample drawn;
    std::shared_ptr<const SampleTable> table;
    std::string problem;
    std::shared_ptr<const Injection> recorded;
  };
  // The latest pump trigger's run.
  struct PumpRun {
    std::int64_t clockMs = 0;
    DeliveredGradient gradient;
    std::shared_ptr<const Injection> standIn;  // null once replaced, or when there is none
    std::uint64_t standInNumber = 0;           // its injection mark
    std::optional<Announced> injection;        // the autosampler's injection of this run
  };

  // Its peaks under `gradient` of the trigger at `triggerMs`; none without a gradient.
  static std::shared_ptr<const Injection> Predict(const Announced& announced,
                                                  const DeliveredGradient* gradient,
                                                  std::int64_t triggerMs);
  void Record(std::shared_ptr<const Injection> injection);
  void Replace(const std::shared_ptr<const Injection>& old,
               std::shared_ptr<const Injection> injection);

  // Taken for the whole of each change of the runs below, so the rules see one order of
  // triggers and announcements; `mutex_` guards what detectors read.
  std::mutex writeMutex_;
  std::optional<PumpRun> run_;
  std::optional<Announced> waiting_;  // announced for the next trigger

  mutable std::mutex mutex_;
  Trigger trigger_;
  InjectionMarks marks_;
  NoiseSettings noise_;
  // The latest injections by clock time, oldest first; a detector may still be reading an
  // earlier run.
  std::vector<std::shared_ptr<const Injection>> injections_;
};

}  // namespace inlet_sim
