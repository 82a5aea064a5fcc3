#pragma once
// The chemistry behind the simulated GC and its FID in one process: the carrier gas through the
// capillary column (pressure, flow and hold-up time at the oven's temperature), which compounds
// each vial holds and how strongly the column retains them, where each compound elutes under the
// oven and inlet programs the GC ran, and the peaks the FID sees. The GC tells the model of each
// injection; the FID asks it for the signal at a time. docs/simulators.md gives the equations,
// the constants and the sample-table file.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/GcMethod.h"
#include "sim/InjectionMarks.h"
#include "sim/LcSystemModel.h"

namespace inlet_sim {

// The GC model's settings under HKEY_LOCAL_MACHINE: the sample table.
inline constexpr const char* kGcSimulatorSettingsKey = "SOFTWARE\\Corvan\\Simulators\\GC";

// A capillary column with helium as carrier gas, its outlet at atmospheric pressure.
struct GcColumn {
  double lengthM = 15;
  double diameterMm = 0.25;
};

// Helium's viscosity (Pa s) at a temperature (degrees C).
double CarrierViscosity(double celsius);
// Poiseuille flow of a compressible gas. Pressures are inlet gauge pressures in psi; flows are
// mL/min at 25 degrees C and 1 atm.
double ColumnFlow(const GcColumn& column, double gaugePsi, double ovenC);
double ColumnPressure(const GcColumn& column, double flow, double ovenC);
// Minutes an unretained compound takes through the column; infinite without a pressure drop.
double HoldupMinutes(const GcColumn& column, double gaugePsi, double ovenC);

// The conditions of a run from its injection on: the method's programs, followed by an oven that
// lags its program (OvenTrack). Past the run time the conditions are held as they are at its end.
struct GcRunConditions {
  GcMethod method;
  GcColumn column;
  double ovenAtInjectionC = 25;
  double tauMinutes = 0;

  // The oven from the injection at clock time `injectionMs` on.
  OvenTrack Oven(std::int64_t injectionMs) const;
};

// ln k = a + b / T (T in kelvin): the retention factor of a compound on the column's phase.
struct GcCompound {
  std::string name;
  double a = -12;
  double b = 4500;       // K
  double response = 10;  // FID peak area in pA s per ng
  double tailing = 0;    // exponential time constant, in units of the peak's sigma

  double RetentionFactor(double celsius) const;
};

struct GcSampleTable {
  double plates = 50000;  // of the whole column
  std::vector<GcCompound> compounds;
  std::map<std::string, std::vector<VialContent>> vials;  // by vial text, trimmed, lower case

  const GcCompound* FindCompound(std::string_view name) const;
  const std::vector<VialContent>* Vial(std::string_view vial) const;
};

// Reads a GC sample table. False, with "line N: ..." in *error, for a text that breaks its rules.
bool ParseGcSampleTable(std::string_view text, GcSampleTable* table, std::string* error);

// Where a compound elutes, integrating dx/dt = 1 / (tM(t) (1 + k(T(t)))) from the injection;
// sigma = tR / sqrt(N). Absent when it does not leave the column within kMaxGcElutionMinutes.
inline constexpr double kMaxGcElutionMinutes = 600;
std::optional<PeakPrediction> PredictGcPeak(const GcRunConditions& run, double plates,
                                            const GcCompound& compound);

struct GcInjectedPeak {
  std::string compound;
  double amountNg = 0;
  double response = 0;
  PeakPrediction peak;
};

struct GcInjection {
  std::int64_t clockMs = 0;
  std::string vial;
  double volume = 0;  // microlitres
  std::vector<GcInjectedPeak> peaks;
  std::string problem;  // why the sample table gave no compounds, when it could not be read

  // The FID current of the peaks alone, in pA.
  double Current(double minutesSinceInjection) const;
};

// The injection's peaks, predicted under `run`.
std::shared_ptr<const GcInjection> MakeGcInjection(std::int64_t clockMs, const GcRunConditions& run,
                                                   const GcSampleTable& table,
                                                   const std::string& vial, double volume,
                                                   std::string problem = {});

class GcSystemModel {
 public:
  static GcSystemModel& Shared();

  GcSystemModel() = default;
  GcSystemModel(const GcSystemModel&) = delete;
  GcSystemModel& operator=(const GcSystemModel&) = delete;

  // The GC's injection of `sample` at `sample.clockMs`, which may lie ahead (the GC announces it
  // when its run is triggered), from the sample table the settings name, read afresh. Answers
  // the injection's number for Withdraw. Never throws.
  std::uint64_t Injected(const DrawnSample& sample, const GcRunConditions& run);
  // The same with the sample and the table given.
  std::uint64_t Record(std::shared_ptr<const GcInjection> injection);
  // Takes back an announced injection that did not happen (the run was stopped first).
  void Withdraw(std::uint64_t number);

  // The injections announced so far: the FID remembers the count when it is armed and times its
  // run from the injection announced after it.
  std::uint64_t InjectionCount() const;
  // The clock time of the latest injection announced after the first `count`, unless it was
  // taken back; none when there is none.
  std::optional<std::int64_t> InjectionAfter(std::uint64_t count) const;
  // The latest injection at or before `clockMs`; null when none.
  std::shared_ptr<const GcInjection> InjectionAt(double clockMs) const;

 private:
  struct Recorded {
    std::uint64_t number = 0;
    std::shared_ptr<const GcInjection> injection;
  };
  mutable std::mutex mutex_;
  InjectionMarks marks_;
  std::vector<Recorded> injections_;  // by clock time
};

}  // namespace inlet_sim
