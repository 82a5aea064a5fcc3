/*
 * Turns what the pump and the autosampler report into chromatographic peaks, and serves them to
 * detectors as absorbance. A sample table is parsed from text; each trigger or announcement then
 * has the retention of the vial's compounds integrated under the pump's gradient, and the finished
 * injection is stored by clock time. A detector takes a snapshot of the latest injection and the
 * noise settings, and sums peak shapes, drift and noise outside the lock. Changes to runs are
 * serialised by writeMutex_, which is taken before mutex_; mutex_ is held only briefly and is not
 * recursive, so it must be released before calling a helper that locks it.
 */
#include "sim/LcSystemModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "platform/text/Text.h"
#include "sim/SampleTableText.h"
#include "sim/SimulatorSettings.h"

namespace inlet_sim {

namespace {

// Injections a detector may still be reading; older ones are forgotten.
constexpr std::size_t kKeptInjections = 8;
// Step of the retention integral through the gradient.
constexpr double kStepMinutes = 0.0005;

// The LC table's own lines: the column, compounds and their UV bands.
class TableReader final : public sample_table::Reader {
 public:
  explicit TableReader(SampleTable* table) : Reader(&table->vials), table_(table) {}

 private:
  // An empty answer means the keyword is none of these three, as distinct from false for a line
  // that was recognised but refused.
  std::optional<bool> TableLine(const std::string& keyword,
                                const std::vector<std::string>& words) override {
    if (keyword == "column") return Column(words);
    if (keyword == "compound") return NewCompound(words);
    if (keyword == "band") return Band(words);
    return std::nullopt;
  }

  bool KnowsCompound(const std::string& name) const override {
    return table_->FindCompound(name) != nullptr;
  }

  // Values go straight into the table's column, so a property the line does not name keeps its
  // default. The dead volume must be above 0 because PredictPeak divides by it; a dwell volume of
  // 0 just means that the pump's mix reaches the column head at once.
  bool Column(const std::vector<std::string>& words) {
    ColumnModel& column = table_->column;
    return Pairs(words, 1, [&](const std::string& name, const std::string& value) {
      if (name == "dead-volume") return AtLeast(value, name, 0, &column.deadVolume, false);
      if (name == "dwell-volume") return AtLeast(value, name, 0, &column.dwellVolume);
      if (name == "plates") return AtLeast(value, name, 1, &column.plates);
      return Fail("unknown column property \"" + name + "\"");
    });
  }

  // The compound is built aside and appended only when its whole line has been read, so a refused
  // line leaves no half-filled entry. kw must be above 0, since the migration step in PredictPeak
  // divides by the retention factor.
  bool NewCompound(const std::vector<std::string>& words) {
    if (words.size() < 2) return Fail("a compound needs a name");
    if (table_->FindCompound(words[1])) return Fail("compound \"" + words[1] + "\" given twice");
    Compound compound;
    compound.name = words[1];
    const bool read = Pairs(words, 2, [&](const std::string& name, const std::string& value) {
      if (name == "kw") return AtLeast(value, name, 0, &compound.kw, false);
      if (name == "s") return AtLeast(value, "S", 0, &compound.s);
      if (name == "tailing") return AtLeast(value, name, 0, &compound.tailing);
      if (name == "response") return AtLeast(value, name, 0, &compound.response);
      return Fail("unknown compound property \"" + name + "\"");
    });
    if (!read) return false;
    if (compound.tailing > 10) return Fail("tailing must be at most 10");
    table_->compounds.push_back(std::move(compound));
    // Band refuses lines while a vial is open, so the vial is closed here to let this compound's
    // bands follow.
    EndVial();
    return true;
  }

  // A band goes to the compound appended last, so the order of lines in the table matters. The
  // width must not be 0 because RelativeAbsorbance divides by it.
  bool Band(const std::vector<std::string>& words) {
    if (table_->compounds.empty() || InVial()) return Fail("a band belongs after its compound");
    if (words.size() != 4) return Fail("a band is: band <centre nm> <width nm> <height>");
    SpectrumBand band;
    if (!AtLeast(words[1], "the centre", 0, &band.centerNm, false) ||
        !AtLeast(words[2], "the width", 0, &band.widthNm, false) ||
        !AtLeast(words[3], "the height", 0, &band.height))
      return false;
    table_->compounds.back().bands.push_back(band);
    return true;
  }

  SampleTable* table_;
};

// Each step is invertible and unsigned arithmetic wraps, so different inputs never give the same
// output.
std::uint64_t Mix(std::uint64_t x) {
  // splitmix64's finaliser: every input bit reaches every output bit.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The result lies in (0, 1]: zero bits give 0.5 / 2^53, about 5.6e-17, while all ones round up to
// exactly 1, whose logarithm is 0.
double UnitInterval(std::uint64_t bits) {
  // 53 random bits, never 0, so the logarithm below is finite.
  return (static_cast<double>(bits >> 11) + 0.5) / 9007199254740992.0;
}

// exp(z^2) erfc(z) for z >= 0, without overflow.
double ScaledErfc(double z) {
  // At 25 exp(625) is still finite and erfc still above 0, but a little further on one overflows
  // and the other underflows. From 25 on the asymptotic series takes over; its first omitted term
  // is below 1e-8.
  if (z < 25) return std::exp(z * z) * std::erfc(z);
  const double inverse = 1 / (z * z);
  return (1 - 0.5 * inverse + 0.75 * inverse * inverse) / (z * std::sqrt(std::numbers::pi));
}

// A value that is absent or out of range leaves the default in place. The seed's upper bound lies
// just under 2^64, about 1.845e19, because converting a larger double to a 64-bit integer is
// undefined.
NoiseSettings ReadNoiseSettings(const SimulatorSettings& key) {
  NoiseSettings noise;
  if (const auto seed = key.Number("Seed"); seed && *seed >= 0 && *seed < 1.8e19)
    noise.seed = static_cast<std::uint64_t>(*seed);
  if (const auto au = key.Number("NoiseAU"); au && *au >= 0 && *au <= 1) noise.noiseAu = *au;
  if (const auto drift = key.Number("DriftAUPerMinute"); drift && std::fabs(*drift) <= 1)
    noise.driftAuPerMinute = *drift;
  return noise;
}

// The sample table the settings name; a problem text when it cannot be used.
SampleTable LoadSampleTable(const SimulatorSettings& key, std::string* problem) {
  SampleTable table;
  std::string path;
  const std::optional<std::string> text =
      sample_table::ReadTableFile(key, "Sample table", &path, problem);
  if (!text) return table;
  std::string error;
  // A table that fails to parse yields an empty one, so the injection still takes place but
  // without peaks, and the problem text travels with it.
  if (!ParseSampleTable(*text, &table, &error)) {
    *problem = "Sample table " + path + ", " + error;
    return {};
  }
  return table;
}

// The injection and its peaks, predicted under `gradient`.
std::shared_ptr<const Injection> MakeInjection(std::int64_t clockMs,
                                               const DeliveredGradient& gradient,
                                               const SampleTable& table, const std::string& vial,
                                               double volume, std::string problem);

}  // namespace

// With kw 10 and s 4, an organic fraction of 0.25 gives k = 1 and 0.5 gives k = 0.1.
double Compound::RetentionFactor(double organicFraction) const {
  return kw * std::pow(10.0, -s * organicFraction);
}

// A single band at 254 nm with width 10 and height 1 gives exp(-0.5), about 0.61, at 264 nm. A
// compound without bands absorbs nothing, so its peaks stay invisible.
double Compound::RelativeAbsorbance(double nm) const {
  double sum = 0;
  for (const SpectrumBand& band : bands) {
    const double x = (nm - band.centerNm) / band.widthNm;
    sum += band.height * std::exp(-0.5 * x * x);
  }
  return sum;
}

// Case is ignored, so the duplicate check in NewCompound also refuses a name that differs only in
// case. The pointer leads into the vector and is no longer valid once a compound is added.
const Compound* SampleTable::FindCompound(std::string_view name) const {
  for (const Compound& compound : compounds)
    if (platform::EqualsNoCase(compound.name, name)) return &compound;
  return nullptr;
}

const std::vector<VialContent>* SampleTable::Vial(std::string_view vial) const {
  const auto found = vials.find(sample_table::Lower(vial));
  return found == vials.end() ? nullptr : &found->second;
}

// Parsing fills a local table that replaces the caller's only on success, so after an error *table
// is unchanged.
bool ParseSampleTable(std::string_view text, SampleTable* table, std::string* error) {
  SampleTable parsed;
  if (!TableReader(&parsed).Read(text, error)) return false;
  *table = std::move(parsed);
  return true;
}

PumpConditions DeliveredGradient::At(double minutes) const {
  const double run = minutes + startMinutes;
  // Times before the trigger and times from the run time on both map to minute 0 of the method.
  // With a run time of 10 and startMinutes -0.5, minute 0.2 gives the initial conditions, minute 5
  // gives the method at 4.5, and minute 10.5 is back at the initial conditions.
  PumpConditions conditions = method.At(run >= method.runTimeMinutes ? 0.0 : std::max(0.0, run));
  if (!flowing) conditions.flow = 0;
  return conditions;
}

// Works in two phases: the band first migrates by flow * dt / (v0 * k) per step until it has
// covered the column, then needs one more dead volume of flow. At a constant flow of 1 mL/min with
// v0 0.2 and k 10, that is 2 minutes plus 0.2, which equals v0 (1 + k) / flow.
std::optional<PeakPrediction> PredictPeak(const DeliveredGradient& gradient,
                                          const ColumnModel& column, const Compound& compound) {
  if (!gradient.flowing) return std::nullopt;
  const double v0 = column.deadVolume;
  // Volume delivered since the injection at each step, to find the composition that reaches the
  // column head: the pump's of the moment dwellVolume earlier (before the injection: initial).
  std::vector<double> volumes{0.0};
  std::size_t lag = 0;  // the step whose mix is at the column head
  double volume = 0;
  double progress = 0;  // fraction of the column the band has migrated
  // volumes[i] is the volume delivered by step i, so the last entry not above the target tells
  // when the mix now at the column head was pumped. The target never decreases, so lag only moves
  // forward and the search stays linear over the whole run. At 1 mL/min and a dwell volume of 0.2,
  // the mix arriving at minute 1 left the pump at minute 0.8.
  const auto inletFraction = [&] {
    const double target = volume - column.dwellVolume;
    while (lag + 1 < volumes.size() && volumes[lag + 1] <= target) ++lag;
    return target < 0 ? gradient.At(0).OrganicFraction()
                      : gradient.At(static_cast<double>(lag) * kStepMinutes).OrganicFraction();
  };
  // From here on (minutes after the injection) the pump holds its initial conditions.
  const double steady = std::max(0.0, gradient.method.runTimeMinutes - gradient.startMinutes);
  double t = 0;
  double elutedAt = -1;
  double kElution = 0;
  for (std::size_t step = 0; t < kMaxElutionMinutes; ++step) {
    const double flow = gradient.At(t).flow;
    const double k = compound.RetentionFactor(inletFraction());
    // Flow that is 0 in the steady state never returns, so the band would stay put; this also
    // protects the division below. A pause earlier in the program only adds time, as the gain is
    // then 0.
    if (t >= steady && flow <= 0) return std::nullopt;
    // Past the run time and its dwell the conditions hold still: the rest is closed-form.
    if (t >= steady && static_cast<double>(lag) * kStepMinutes >= steady) {
      elutedAt = t + (1 - progress) * v0 * k / flow;
      kElution = k;
      break;
    }
    const double gain = flow * kStepMinutes / (v0 * k);
    // The crossing is interpolated within the step: at progress 0.9995 with a gain of 0.001, the
    // band arrives halfway through it.
    if (progress + gain >= 1) {
      elutedAt = t + kStepMinutes * (1 - progress) / gain;
      kElution = k;
      break;
    }
    progress += gain;
    volume += flow * kStepMinutes;
    volumes.push_back(volume);
    // The time is computed from the step number rather than summed, so rounding errors do not
    // build up and it stays in line with the indices of volumes.
    t = static_cast<double>(step + 1) * kStepMinutes;
  }
  // elutedAt is still -1 if the loop ran out of time, while the closed form can give a time beyond
  // the limit.
  if (elutedAt < 0 || elutedAt >= kMaxElutionMinutes) return std::nullopt;
  // The band then needs one dead volume more to leave the column.
  double pushed = 0;
  double tr = elutedAt;
  for (; pushed < v0 && tr < kMaxElutionMinutes;) {
    const double flow = gradient.At(tr).flow;
    // Only the flow counts in this phase, not the mix, so the remainder is one division as soon as
    // the run time has passed, with no wait for the dwell volume.
    if (tr >= steady) {
      if (flow <= 0) return std::nullopt;
      tr += (v0 - pushed) / flow;
      pushed = v0;
      break;
    }
    const double add = flow * kStepMinutes;
    if (pushed + add >= v0) {
      tr += kStepMinutes * (v0 - pushed) / add;
      pushed = v0;
      break;
    }
    pushed += add;
    tr += kStepMinutes;
  }
  const double exitFlow = gradient.At(tr).flow;
  // A band that is still inside at the time limit gives no peak, and the exit flow must be
  // positive because the width is divided by it.
  if (pushed < v0 || tr >= kMaxElutionMinutes || exitFlow <= 0) return std::nullopt;
  PeakPrediction peak;
  peak.retentionMinutes = tr;
  // The width uses k at the moment of elution, so a gradient that lowers k on the way narrows the
  // peak. With v0 0.2, k 10, 10000 plates and 1 mL/min, sigma is 0.022 minutes.
  peak.sigmaMinutes = v0 * (1 + kElution) / std::sqrt(column.plates) / exitFlow;
  peak.tauMinutes = compound.tailing * peak.sigmaMinutes;
  return peak;
}

// Three forms of one curve keep the numbers finite. A negligible tau would divide by almost 0, so
// the plain Gaussian is used. Where z is negative, x exceeds sigma^2 / tau and the exponent is
// below 0, so the direct formula cannot overflow. Elsewhere exp could overflow while erfc
// underflows, hence the scaled form.
double PeakShape(double t, const PeakPrediction& peak) {
  const double sigma = peak.sigmaMinutes;
  const double tau = peak.tauMinutes;
  if (!(sigma > 0)) return 0;
  const double x = t - peak.retentionMinutes;
  if (tau <= 1e-6 * sigma)
    return std::exp(-0.5 * x * x / (sigma * sigma)) / (sigma * std::sqrt(2 * std::numbers::pi));
  const double z = (sigma / tau - x / sigma) / std::numbers::sqrt2;
  if (z < 0) return std::exp(sigma * sigma / (2 * tau * tau) - x / tau) * std::erfc(z) / (2 * tau);
  return std::exp(-0.5 * x * x / (sigma * sigma)) * ScaledErfc(z) / (2 * tau);
}

// Dividing by 1000 and 60 turns mAU s into AU minutes. 100 ng at a response of 10 is 1000 mAU s,
// or 0.0167 AU minutes; as a Gaussian with sigma 0.022 minutes it peaks near 0.30 AU at relative
// absorbance 1.
double Injection::Absorbance(double minutesSinceInjection, double nm) const {
  double au = 0;
  for (const InjectedPeak& injected : peaks) {
    // response is mAU s per ng; the shape is per minute.
    const double areaAuMinutes = injected.amountNg * injected.compound.response / 1000.0 / 60.0;
    au += areaAuMinutes * injected.compound.RelativeAbsorbance(nm) *
          PeakShape(minutesSinceInjection, injected.peak);
  }
  return au;
}

// Two uniform numbers hashed from the inputs become one standard normal value by the Box-Muller
// transform. Time is rounded to 0.1 ms and wavelength to 0.01 nm, so requests within the same
// rounding get identical noise. The offset on the wavelength key keeps equal time and wavelength
// keys from cancelling in the xor.
double NoiseAt(std::uint64_t seed, double runMinutes, double nm) {
  const auto timeKey = static_cast<std::uint64_t>(std::llround(runMinutes * 600000.0));
  const auto nmKey = static_cast<std::uint64_t>(std::llround(nm * 100.0));
  const std::uint64_t base = Mix(seed ^ Mix(timeKey) ^ Mix(nmKey + 0x51ED27ull));
  const double u1 = UnitInterval(Mix(base));
  const double u2 = UnitInterval(Mix(base + 1));
  return std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
}

// Two time bases meet here: drift and noise follow the detector's own run time, while the peaks
// follow the clock time since the injection. Before the injection only the baseline remains.
double SignalSource::Absorbance(double clockMs, double runMinutes, double nm) const {
  double au =
      noise.driftAuPerMinute * runMinutes + noise.noiseAu * NoiseAt(noise.seed, runMinutes, nm);
  const double injectedMs = injection ? static_cast<double>(injection->clockMs) : 0.0;
  if (injection && clockMs >= injectedMs)
    au += injection->Absorbance((clockMs - injectedMs) / 60000.0, nm);
  return au;
}

namespace {

// An unlisted vial or a zero volume still gives an injection, only without peaks, and a compound
// that does not elute in time is left out. The amount is concentration times volume: 5 ng per
// microlitre and 20 microlitres make 100 ng. Each peak holds a copy of its compound, so the
// injection outlives the table.
std::shared_ptr<const Injection> MakeInjection(std::int64_t clockMs,
                                               const DeliveredGradient& gradient,
                                               const SampleTable& table, const std::string& vial,
                                               double volume, std::string problem) {
  auto injection = std::make_shared<Injection>();
  injection->clockMs = clockMs;
  injection->vial = vial;
  injection->volume = std::max(0.0, volume);
  injection->problem = std::move(problem);
  if (const std::vector<VialContent>* contents = table.Vial(vial); contents && volume > 0) {
    for (const VialContent& content : *contents) {
      const Compound* compound = table.FindCompound(content.compound);
      if (!compound) continue;
      const std::optional<PeakPrediction> peak = PredictPeak(gradient, table.column, *compound);
      if (!peak) continue;
      injection->peaks.push_back({*compound, content.concentration * volume, *peak});
    }
  }
  return injection;
}

}  // namespace

LcSystemModel& LcSystemModel::Shared() {
  static LcSystemModel model;
  return model;
}

// Settings and table are read before the other overload takes the write lock, so slow file access
// does not hold up other announcements. The table is not read when there is no volume to inject.
void LcSystemModel::PumpTriggered(const DrawnSample& standIn, const SimulatedPumpMethod& method,
                                  bool flowing) {
  const std::int64_t clockMs = standIn.clockMs;
  const DeliveredGradient gradient{method, flowing};
  try {
    const SimulatorSettings key(kLcSimulatorSettingsKey);
    SetNoise(ReadNoiseSettings(key));
    std::string problem;
    const SampleTable table = standIn.volume > 0 ? LoadSampleTable(key, &problem) : SampleTable{};
    PumpTriggered(clockMs, gradient, table, standIn.vial, standIn.volume, std::move(problem));
  } catch (...) {
    // The model is the instruments' chemistry, not their control: a failure here leaves the run
    // with a baseline only.
    PumpTriggered(clockMs, gradient, SampleTable{}, {}, 0);
  }
}

void LcSystemModel::PumpTriggered(std::int64_t clockMs, const DeliveredGradient& gradient,
                                  const SampleTable& table, const std::string& vial, double volume,
                                  std::string problem) {
  std::lock_guard write(writeMutex_);
  {
    std::lock_guard lock(mutex_);
    ++trigger_.count;
    trigger_.clockMs = clockMs;
  }
  PumpRun run;
  run.clockMs = clockMs;
  run.gradient = gradient;
  // Without an autosampler's injection the trigger is the injection.
  if (!waiting_) {
    std::lock_guard lock(mutex_);
    run.standInNumber = marks_.Add({vial, std::max(0.0, volume), clockMs});
  }
  try {
    if (waiting_) {
      // The autosampler injected for this run: its peaks follow this trigger's gradient.
      Announced announced = std::move(*waiting_);
      // Cleared before the prediction, so a failure there cannot leave the injection for a later
      // trigger to take again.
      waiting_.reset();
      std::shared_ptr<const Injection> injection = Predict(announced, &run.gradient, clockMs);
      Replace(announced.recorded, injection);
      // The run must hold the injection now in the list, because WithdrawInjection finds it there
      // by pointer.
      announced.recorded = std::move(injection);
      run.injection = std::move(announced);
    } else {
      run.standIn = Inject(clockMs, gradient, table, vial, volume, std::move(problem));
    }
  } catch (...) {
    // An injection without peaks at the trigger's time hides earlier ones from SourceAt, so the
    // previous run's peaks do not show in this one.
    auto empty = std::make_shared<Injection>();
    empty->clockMs = clockMs;
    Record(std::move(empty));
  }
  run_ = std::move(run);
}

std::uint64_t LcSystemModel::AutosamplerInjected(const DrawnSample& drawn) {
  try {
    const SimulatorSettings key(kLcSimulatorSettingsKey);
    SetNoise(ReadNoiseSettings(key));
    std::string problem;
    const SampleTable table = drawn.volume > 0 ? LoadSampleTable(key, &problem) : SampleTable{};
    return AutosamplerInjected(drawn.clockMs, table, drawn.vial, drawn.volume, std::move(problem));
  } catch (...) {
    return AutosamplerInjected(drawn.clockMs, SampleTable{}, drawn.vial, 0);
  }
}

// The mark comes first because it supplies the number; a failure afterwards removes it again. The
// injection then either joins the latest run, if that is still going and has no autosampler
// injection, or waits for the next trigger.
std::uint64_t LcSystemModel::AutosamplerInjected(std::int64_t clockMs, const SampleTable& table,
                                                 const std::string& vial, double volume,
                                                 std::string problem) {
  std::lock_guard write(writeMutex_);
  Announced announced;
  announced.drawn = {vial, std::max(0.0, volume), clockMs};
  {
    std::lock_guard lock(mutex_);
    announced.number = marks_.Add(announced.drawn);
  }
  const std::uint64_t number = announced.number;
  announced.problem = std::move(problem);
  try {
    // The table is copied because the trigger that takes a waiting injection predicts its peaks
    // again, after the caller's table may be gone.
    announced.table = std::make_shared<const SampleTable>(table);
    // Only while that run is going on: after its end the injection is the next run's.
    const bool forLatestRun = run_ && !run_->injection && clockMs >= run_->clockMs &&
                              static_cast<double>(clockMs - run_->clockMs) <
                                  run_->gradient.method.runTimeMinutes * 60000.0;
    // Waiting for its trigger, it is predicted under the latest run's gradient meanwhile (past
    // its end the pump holds the initial conditions); with no pump triggered yet no flow is
    // known, and no peaks.
    announced.recorded =
        run_ ? Predict(announced, &run_->gradient, run_->clockMs) : Predict(announced, nullptr, 0);
    Record(announced.recorded);
    if (forLatestRun) {
      if (run_->standIn) {
        auto vanished = std::make_shared<Injection>();
        vanished->clockMs = run_->standIn->clockMs;
        Replace(run_->standIn, std::move(vanished));
        run_->standIn.reset();
        std::lock_guard lock(mutex_);
        marks_.Remove(run_->standInNumber);
      }
      run_->injection = std::move(announced);
    } else {
      // Only one announcement can wait; a newer one takes its place.
      waiting_ = std::move(announced);
    }
  } catch (...) {
    // Nothing was injected after all; the run keeps what it had.
    std::lock_guard lock(mutex_);
    marks_.Remove(number);
  }
  return number;
}

// The number is looked up both in the waiting slot and in the latest run. An injection found in
// neither only loses its mark, if it still has one. Emptying the run's slot lets a later
// announcement join that run, provided its run time has not passed.
void LcSystemModel::WithdrawInjection(std::uint64_t number) {
  std::lock_guard write(writeMutex_);
  {
    std::lock_guard lock(mutex_);
    marks_.Remove(number);
  }
  std::optional<Announced>* slot = nullptr;
  if (waiting_ && waiting_->number == number) slot = &waiting_;
  if (run_ && run_->injection && run_->injection->number == number) slot = &run_->injection;
  if (!slot) return;
  {
    std::lock_guard lock(mutex_);
    std::erase(injections_, (*slot)->recorded);
  }
  slot->reset();
}

std::shared_ptr<const Injection> LcSystemModel::Predict(const Announced& announced,
                                                        const DeliveredGradient* gradient,
                                                        std::int64_t triggerMs) {
  if (!gradient) {
    auto injection = std::make_shared<Injection>();
    injection->clockMs = announced.drawn.clockMs;
    injection->vial = announced.drawn.vial;
    injection->volume = announced.drawn.volume;
    injection->problem = announced.problem;
    return injection;
  }
  DeliveredGradient shifted = *gradient;
  // Negative when the sample went in before the trigger: an injection at 100000 ms with the
  // trigger at 103000 ms starts at -0.05 minutes, so the pump's initial conditions hold for the
  // first 3 seconds.
  shifted.startMinutes = static_cast<double>(announced.drawn.clockMs - triggerMs) / 60000.0;
  return MakeInjection(announced.drawn.clockMs, shifted, *announced.table, announced.drawn.vial,
                       announced.drawn.volume, announced.problem);
}

// Stores the injection without adding a mark or touching the run, so a direct call does not show
// in InjectionCount or InjectionAfter.
std::shared_ptr<const Injection> LcSystemModel::Inject(std::int64_t clockMs,
                                                       const DeliveredGradient& gradient,
                                                       const SampleTable& table,
                                                       const std::string& vial, double volume,
                                                       std::string problem) {
  std::shared_ptr<const Injection> injection =
      MakeInjection(clockMs, gradient, table, vial, volume, std::move(problem));
  Record(injection);
  return injection;
}

void LcSystemModel::Record(std::shared_ptr<const Injection> injection) {
  std::lock_guard lock(mutex_);
  // By clock time: an announced injection may lie ahead of a later trigger.
  const auto at =
      std::upper_bound(injections_.begin(), injections_.end(), injection->clockMs,
                       [](std::int64_t clockMs, const std::shared_ptr<const Injection>& other) {
                         return clockMs < other->clockMs;
                       });
  // upper_bound places an injection after others of the same clock time, so SourceAt, which
  // searches from the back, finds the one recorded last.
  injections_.insert(at, std::move(injection));
  if (injections_.size() > kKeptInjections) injections_.erase(injections_.begin());
}

// If the old injection has already dropped off the list, nothing is erased and the new one is
// still recorded. The lock ends before Record, which takes it again.
void LcSystemModel::Replace(const std::shared_ptr<const Injection>& old,
                            std::shared_ptr<const Injection> injection) {
  {
    std::lock_guard lock(mutex_);
    std::erase(injections_, old);
  }
  Record(std::move(injection));
}

void LcSystemModel::SetNoise(const NoiseSettings& noise) {
  std::lock_guard lock(mutex_);
  noise_ = noise;
}

// Returned as a copy made under the lock, so the count and the clock time belong to the same
// trigger.
LcSystemModel::Trigger LcSystemModel::LatestTrigger() const {
  std::lock_guard lock(mutex_);
  return trigger_;
}

std::uint64_t LcSystemModel::InjectionCount() const {
  std::lock_guard lock(mutex_);
  return marks_.Count();
}

std::optional<std::int64_t> LcSystemModel::InjectionAfter(std::uint64_t count) const {
  std::lock_guard lock(mutex_);
  const std::optional<DrawnSample> drawn = marks_.LatestAfter(count);
  if (!drawn) return std::nullopt;
  return drawn->clockMs;
}

// Injections still ahead of the requested time are skipped: with entries at 1000 and 5000 ms, a
// request for 4000 gets the first. The shared pointer keeps the injection alive for the detector
// even if it is replaced or dropped meanwhile.
SignalSource LcSystemModel::SourceAt(double clockMs) const {
  std::lock_guard lock(mutex_);
  SignalSource source;
  source.noise = noise_;
  for (auto it = injections_.rbegin(); it != injections_.rend(); ++it) {
    if (static_cast<double>((*it)->clockMs) <= clockMs) {
      source.injection = *it;
      break;
    }
  }
  return source;
}

}  // namespace inlet_sim
