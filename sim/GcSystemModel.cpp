/*
 * Models the chemistry behind a simulated GC: how a drawn sample becomes a detector current over
 * time. Injected loads the sample table, predicts a peak for each compound of the vial by moving
 * its band through the column under the run's oven and inlet programs, and files the result under
 * the injection's clock time. Readers then fetch an injection with InjectionAt and sum its peaks
 * with Current. The instruments share one model, whose injection list and marks are guarded by one
 * mutex, while the table reading and peak prediction run before that lock is taken.
 */
#include "sim/GcSystemModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "platform/text/Text.h"
#include "sim/SampleTableText.h"
#include "sim/SimulatorSettings.h"

namespace inlet_sim {

namespace {

constexpr double kAtmospherePa = 101325.0;
constexpr double kPaPerPsi = 6894.757;
constexpr double kZeroCelsius = 273.15;
constexpr double kReferenceKelvin = 298.15;  // flows are given at 25 degrees C
// Helium: 18.63 uPa s at 0 degrees C, rising as (T / 273.15 K)^0.6958.
constexpr double kHeliumViscosity0 = 18.63e-6;
constexpr double kHeliumViscosityExponent = 0.6958;
constexpr double kM3PerSecondToMlPerMinute = 60e6;

// Step of the migration sum in PredictGcPeak; a 30-minute run costs up to 30000 steps per
// compound, so a smaller step slows every injection.
constexpr double kStepMinutes = 0.001;
constexpr std::size_t kKeptInjections = 8;

// The floor of 1 K keeps divisions and powers by temperature finite, whatever temperature a
// program gives.
double Kelvin(double celsius) {
  return std::max(1.0, celsius + kZeroCelsius);
}

// Gauge to absolute pressure. A negative gauge value counts as zero, so the inlet never falls
// below the outlet and the flow never runs backwards.
double InletPa(double gaugePsi) {
  return kAtmospherePa + std::max(0.0, gaugePsi) * kPaPerPsi;
}

// The GC table's own lines: the column's plates and compounds with their retention.
class GcTableReader final : public sample_table::Reader {
 public:
  explicit GcTableReader(GcSampleTable* table) : Reader(&table->vials), table_(table) {}

 private:
  // An empty result tells the base reader that the keyword is not one of this table's own; false
  // means the line was recognised but is wrong.
  std::optional<bool> TableLine(const std::string& keyword,
                                const std::vector<std::string>& words) override {
    if (keyword == "column") return Column(words);
    if (keyword == "compound") return NewCompound(words);
    return std::nullopt;
  }

  // Looks in the table being filled, so it knows only the compounds whose lines have already been
  // read.
  bool KnowsCompound(const std::string& name) const override {
    return table_->FindCompound(name) != nullptr;
  }

  bool Column(const std::vector<std::string>& words) {
    return Pairs(words, 1, [&](const std::string& name, const std::string& value) {
      if (name == "plates") return Number(value, name, 1, 1e8, &table_->plates);
      return Fail("unknown column property \"" + name + "\"");
    });
  }

  // Names are compared without regard to case, so "Decane" and "decane" count as the same compound
  // given twice. The compound joins the table only after all its properties have been read.
  bool NewCompound(const std::vector<std::string>& words) {
    if (words.size() < 2) return Fail("a compound needs a name");
    if (table_->FindCompound(words[1])) return Fail("compound \"" + words[1] + "\" given twice");
    GcCompound compound;
    compound.name = words[1];
    const bool read = Pairs(words, 2, [&](const std::string& name, const std::string& value) {
      if (name == "a") return Number(value, "a", -100, 100, &compound.a);
      if (name == "b") return Number(value, "b", -100000, 100000, &compound.b);
      if (name == "response") return Number(value, name, 0, 1e9, &compound.response);
      if (name == "tailing") return Number(value, name, 0, 10, &compound.tailing);
      return Fail("unknown compound property \"" + name + "\"");
    });
    if (!read) return false;
    table_->compounds.push_back(std::move(compound));
    EndVial();
    return true;
  }

  GcSampleTable* table_;
};

// On any failure the result is a table without compounds or vials and the reason is left in
// *problem, so the injection still goes ahead, without peaks.
GcSampleTable LoadGcSampleTable(const SimulatorSettings& key, std::string* problem) {
  GcSampleTable table;
  std::string path;
  const std::optional<std::string> text =
      sample_table::ReadTableFile(key, "GC sample table", &path, problem);
  if (!text) return table;
  std::string error;
  if (!ParseGcSampleTable(*text, &table, &error)) {
    *problem = "GC sample table " + path + ", " + error;
    return {};
  }
  return table;
}

}  // namespace

double CarrierViscosity(double celsius) {
  return kHeliumViscosity0 * std::pow(Kelvin(celsius) / kZeroCelsius, kHeliumViscosityExponent);
}

// Poiseuille flow of an ideal gas through a tube of diameter d and length L: the volume flow at
// the outlet is pi d^4 (pi^2 - po^2) / (256 eta L po), at the column's temperature.
double ColumnFlow(const GcColumn& column, double gaugePsi, double ovenC) {
  const double d = column.diameterMm / 1000.0;
  const double pi = InletPa(gaugePsi);
  const double po = kAtmospherePa;
  const double outlet = std::numbers::pi * std::pow(d, 4) * (pi * pi - po * po) /
                        (256.0 * CarrierViscosity(ovenC) * column.lengthM * po);
  // The outlet volume is at oven temperature; this scales it to 25 degrees C. At 100 degrees C the
  // factor is 298.15 / 373.15, about 0.80.
  return outlet * kReferenceKelvin / Kelvin(ovenC) * kM3PerSecondToMlPerMinute;
}

// The inverse of ColumnFlow, solved for the inlet pressure; a change to either formula must be
// made in both. Zero or negative flow gives 0 psi.
double ColumnPressure(const GcColumn& column, double flow, double ovenC) {
  const double d = column.diameterMm / 1000.0;
  const double po = kAtmospherePa;
  const double outlet =
      std::max(0.0, flow) / kM3PerSecondToMlPerMinute * Kelvin(ovenC) / kReferenceKelvin;
  const double squared = po * po + outlet * 256.0 * CarrierViscosity(ovenC) * column.lengthM * po /
                                       (std::numbers::pi * std::pow(d, 4));
  return (std::sqrt(squared) - po) / kPaPerPsi;
}

// tM = 128 eta L^2 (P^3 - 1) / (3 d^2 po (P^2 - 1)^2) with P = pi / po.
double HoldupMinutes(const GcColumn& column, double gaugePsi, double ovenC) {
  const double d = column.diameterMm / 1000.0;
  const double p = InletPa(gaugePsi) / kAtmospherePa;
  // Without a pressure drop the formula below would divide by zero. Infinity makes the band's
  // speed in PredictGcPeak zero, so nothing moves.
  if (p <= 1.000001) return std::numeric_limits<double>::infinity();
  const double seconds = 128.0 * CarrierViscosity(ovenC) * column.lengthM * column.lengthM *
                         (p * p * p - 1) /
                         (3.0 * d * d * kAtmospherePa * (p * p - 1) * (p * p - 1));
  return seconds / 60.0;
}

// Minute 0 of the oven program is the injection, but the lag starts from the oven's actual
// temperature then, which may differ from the program's initial value.
OvenTrack GcRunConditions::Oven(std::int64_t injectionMs) const {
  return OvenTrack(injectionMs, ovenAtInjectionC, ProgramPieces(method.oven), tauMinutes);
}

// ln k = a + b / T. With a = -10 and b = 5000, k is about 30 at 100 degrees C and 1.8 at 200, so
// heating speeds the band up. The cap at 50 keeps the exponential finite.
double GcCompound::RetentionFactor(double celsius) const {
  return std::exp(std::min(50.0, a + b / Kelvin(celsius)));
}

// The pointer leads into the compounds vector, so adding a compound may invalidate it.
const GcCompound* GcSampleTable::FindCompound(std::string_view name) const {
  for (const GcCompound& compound : compounds)
    if (platform::EqualsNoCase(compound.name, name)) return &compound;
  return nullptr;
}

const std::vector<VialContent>* GcSampleTable::Vial(std::string_view vial) const {
  const auto found = vials.find(sample_table::Lower(vial));
  return found == vials.end() ? nullptr : &found->second;
}

// Parses into a local table, so *table is unchanged when the text is wrong.
bool ParseGcSampleTable(std::string_view text, GcSampleTable* table, std::string* error) {
  GcSampleTable parsed;
  if (!GcTableReader(&parsed).Read(text, error)) return false;
  *table = std::move(parsed);
  return true;
}

std::optional<PeakPrediction> PredictGcPeak(const GcRunConditions& run, double plates,
                                            const GcCompound& compound) {
  // Starting the oven at clock 0 makes its clock times plain milliseconds since injection.
  const OvenTrack oven = run.Oven(0);
  const double end = run.method.runTimeMinutes;
  const auto speed = [&](double minutes) {
    const double celsius = oven.TemperatureAt(minutes * 60000.0);
    const double pressure = run.method.inletMode == GcInletMode::kPressure
                                ? run.method.inlet.At(minutes)
                                : ColumnPressure(run.column, run.method.inlet.At(minutes), celsius);
    // The fraction of the column the band crosses per minute.
    return 1.0 /
           (HoldupMinutes(run.column, pressure, celsius) * (1 + compound.RetentionFactor(celsius)));
  };
  // Fraction of the column the band has crossed; the compound elutes when it reaches 1.
  double progress = 0;
  double t = 0;
  double eluted = -1;
  for (std::size_t step = 0; t < kMaxGcElutionMinutes; ++step) {
    // Past the run the conditions hold: the rest is closed-form.
    if (t >= end) {
      // With 0.6 of the column crossed at the end of the run and a rate of 0.05 per minute, the
      // band needs 0.4 / 0.05 = 8 more minutes. A rate of zero means it never elutes.
      const double rate = speed(end);
      if (!(rate > 0)) return std::nullopt;
      eluted = t + (1 - progress) / rate;
      break;
    }
    // The speed at the middle of the step stands for the whole step, which follows a ramp more
    // closely than the speed at its start.
    const double rate = speed(t + kStepMinutes / 2);
    const double gain = rate * kStepMinutes;
    if (progress + gain >= 1) {
      eluted = t + (1 - progress) / rate;
      break;
    }
    progress += gain;
    // Computed from the step count rather than by adding, so rounding errors do not build up over
    // thousands of steps.
    t = static_cast<double>(step + 1) * kStepMinutes;
  }
  // A value still at -1 means the loop reached the time limit before the band left the column.
  if (!(eluted >= 0) || eluted >= kMaxGcElutionMinutes) return std::nullopt;
  PeakPrediction peak;
  peak.retentionMinutes = eluted;
  // From N = (t / sigma)^2: a peak at 10 minutes on 100000 plates has a sigma of about 0.032
  // minutes.
  peak.sigmaMinutes = eluted / std::sqrt(plates);
  peak.tauMinutes = compound.tailing * peak.sigmaMinutes;
  return peak;
}

double GcInjection::Current(double minutesSinceInjection) const {
  double current = 0;
  // Overlapping peaks simply add. 2 ng at a response of 30 gives 60 pA s, an area of 1 pA min.
  for (const GcInjectedPeak& injected : peaks) {
    // response is pA s per ng; the shape is per minute.
    const double areaPaMinutes = injected.amountNg * injected.response / 60.0;
    current += areaPaMinutes * PeakShape(minutesSinceInjection, injected.peak);
  }
  return current;
}

std::shared_ptr<const GcInjection> MakeGcInjection(std::int64_t clockMs, const GcRunConditions& run,
                                                   const GcSampleTable& table,
                                                   const std::string& vial, double volume,
                                                   std::string problem) {
  auto injection = std::make_shared<GcInjection>();
  injection->clockMs = clockMs;
  injection->vial = vial;
  injection->volume = std::max(0.0, volume);
  injection->problem = std::move(problem);
  // An unknown vial or a volume of zero or less leaves the injection without peaks, which reads as
  // a flat zero current.
  if (const std::vector<VialContent>* contents = table.Vial(vial); contents && volume > 0) {
    for (const VialContent& content : *contents) {
      const GcCompound* compound = table.FindCompound(content.compound);
      if (!compound) continue;
      const std::optional<PeakPrediction> peak = PredictGcPeak(run, table.plates, *compound);
      // A compound that does not elute within the limit is left out; the vial's other compounds
      // still appear.
      if (!peak) continue;
      injection->peaks.push_back(
          {compound->name, content.concentration * volume, compound->response, *peak});
    }
  }
  return injection;
}

GcSystemModel& GcSystemModel::Shared() {
  static GcSystemModel model;
  return model;
}

// Settings and table are read anew at each injection, so an edited table takes effect from the
// next one. Exceptions do not reach the caller.
std::uint64_t GcSystemModel::Injected(const DrawnSample& sample, const GcRunConditions& run) {
  const std::int64_t clockMs = sample.clockMs;
  try {
    const SimulatorSettings key(kGcSimulatorSettingsKey);
    std::string problem;
    const GcSampleTable table =
        sample.volume > 0 ? LoadGcSampleTable(key, &problem) : GcSampleTable{};
    return Record(
        MakeGcInjection(clockMs, run, table, sample.vial, sample.volume, std::move(problem)));
  } catch (...) {
    // The model is the instruments' chemistry, not their control: a failure here leaves the run
    // with a baseline only.
    try {
      // The substitute carries only the clock time, so the injection is still counted and found by
      // time, but its vial and volume are lost.
      auto empty = std::make_shared<GcInjection>();
      empty->clockMs = clockMs;
      return Record(std::move(empty));
    } catch (...) {
      return 0;
    }
  }
}

std::uint64_t GcSystemModel::Record(std::shared_ptr<const GcInjection> injection) {
  std::lock_guard lock(mutex_);
  const std::uint64_t number = marks_.Add({injection->vial, injection->volume, injection->clockMs});
  // Keeps the list in clock order even when injections are recorded out of order; at equal times
  // the later recorded goes last, and InjectionAt finds it first.
  const auto at = std::upper_bound(injections_.begin(), injections_.end(), injection->clockMs,
                                   [](std::int64_t clockMs, const Recorded& other) {
                                     return clockMs < other.injection->clockMs;
                                   });
  injections_.insert(at, {number, std::move(injection)});
  // Drops the earliest by clock time, not the first recorded.
  if (injections_.size() > kKeptInjections) injections_.erase(injections_.begin());
  return number;
}

// Removes the injection from both the marks and the list, which must agree. A reader already
// holding it from InjectionAt keeps it alive through shared ownership.
void GcSystemModel::Withdraw(std::uint64_t number) {
  std::lock_guard lock(mutex_);
  marks_.Remove(number);
  std::erase_if(injections_,
                [number](const Recorded& recorded) { return recorded.number == number; });
}

std::uint64_t GcSystemModel::InjectionCount() const {
  std::lock_guard lock(mutex_);
  return marks_.Count();
}

std::optional<std::int64_t> GcSystemModel::InjectionAfter(std::uint64_t count) const {
  std::lock_guard lock(mutex_);
  const std::optional<DrawnSample> drawn = marks_.LatestAfter(count);
  if (!drawn) return std::nullopt;
  return drawn->clockMs;
}

// Searches from the latest back. With injections at 1000 and 5000 ms, 4999 gives the first, 5000
// the second, and 999 gives null.
std::shared_ptr<const GcInjection> GcSystemModel::InjectionAt(double clockMs) const {
  std::lock_guard lock(mutex_);
  for (auto it = injections_.rbegin(); it != injections_.rend(); ++it)
    if (static_cast<double>(it->injection->clockMs) <= clockMs) return it->injection;
  return nullptr;
}

}  // namespace inlet_sim
