/*
 * Reads a GC method from XML, checks it, and works out what its programs demand and how the oven
 * follows them. ParseGcMethod fills a local method through MethodReader, whose range checks give
 * the later arithmetic its non-zero rates. ProgramPieces turns a program into linear pieces in
 * time order, the form in which GcProgram::At and OvenTrack look up set points. OvenTrack carries
 * the temperature from piece to piece, each starting where the last one ended, and recomputes it
 * from the start on every call.
 */
#include "sim/GcMethod.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"
#include "sim/SimulatorSettings.h"

namespace inlet_sim {

namespace {

constexpr std::size_t kMaxRamps = 20;
constexpr double kMaxMinutes = 1000;

// Bounds for MethodReader::Number: the high end is always allowed, the low end only with
// lowAllowed. Ramp rates exclude zero because LengthMinutes and ProgramPieces divide by them.
struct Range {
  double low;
  double high;
  bool lowAllowed;
};

constexpr Range kOvenTemp{-80, 450, true};
constexpr Range kOvenRate{0, 120, false};
constexpr Range kPressure{0, 150, false};  // psi
constexpr Range kFlow{0, 50, false};       // mL/min
constexpr Range kInletRate{0, 150, false};
constexpr Range kHold{0, kMaxMinutes, true};

// The whole text as a finite number; absent when anything else is in it.
std::optional<double> WholeNumberText(const std::string& text) {
  double value = 0;
  const char* const last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  // from_chars stops at the first character it cannot use, so "12 min" is caught by end != last.
  // It also reads "inf" and "nan", which the finite check turns away.
  if (text.empty() || error != std::errc() || end != last || !std::isfinite(value))
    return std::nullopt;
  return value;
}

class MethodReader {
 public:
  explicit MethodReader(std::string* error) : error_(error) {}

  // Always false, so that a check can store its reason and leave in one return statement.
  bool Fail(const std::string& what) {
    *error_ = what;
    return false;
  }

  // The number in element `path` under `node`; `fallback` when absent, unless it is required.
  bool Number(const platform::XmlNode& node, const char16_t* path, const char* what,
              const Range& range, double* out, std::optional<double> fallback = std::nullopt) {
    const platform::XmlNode element = node.SelectSingleNode(path);
    if (!element) {
      // The fallback serves only an absent element and is not range checked; an element that is
      // present but empty fails as not a number.
      if (fallback) {
        *out = *fallback;
        return true;
      }
      return Fail(std::string(what) + " is missing");
    }
    const std::string text = TrimmedText(platform::ToUtf8(element.Text()));
    const std::optional<double> value = WholeNumberText(text);
    if (!value || *value < range.low || (!range.lowAllowed && *value == range.low) ||
        *value > range.high)
      return Fail(platform::StrFormat("%s must be a number from %g to %g, not \"%s\"", what,
                                      range.low, range.high, text.c_str()));
    *out = *value;
    return true;
  }

  // Appends to program->ramps, so the caller must pass a program that has none yet. The same value
  // range applies to the initial value and to the final value of each ramp.
  bool Program(const platform::XmlNode& node, const char16_t* initialName, const char* unit,
               const Range& values, const Range& rates, GcProgram* program) {
    if (!Number(node, initialName, (std::string(unit) + " initial value").c_str(), values,
                &program->initial))
      return false;
    if (!Number(node, u"InitialHold", (std::string(unit) + " initial hold").c_str(), kHold,
                &program->initialHoldMinutes, 0.0))
      return false;
    const std::vector<platform::XmlNode> ramps = node.SelectNodes(u"Ramp");
    if (ramps.size() > kMaxRamps)
      return Fail(platform::StrFormat("%s program has more than %zu ramps", unit, kMaxRamps));
    double from = program->initial;
    for (std::size_t i = 0; i < ramps.size(); ++i) {
      GcRamp ramp;
      const std::string label = platform::StrFormat("%s ramp %zu", unit, i + 1);
      if (!Number(ramps[i], u"Rate", (label + " rate").c_str(), rates, &ramp.rate) ||
          !Number(ramps[i], u"Final", (label + " final value").c_str(), values, &ramp.final) ||
          !Number(ramps[i], u"Hold", (label + " hold").c_str(), kHold, &ramp.holdMinutes, 0.0))
        return false;
      // Compared with the end of the step before, not with the initial value: 50 to 100 and back
      // to 50 is fine, 100 followed by 100 is refused. A longer stay belongs in Hold.
      if (ramp.final == from) return Fail(label + " does not change the value");
      from = ramp.final;
      program->ramps.push_back(ramp);
    }
    // Each hold may last kMaxMinutes, so the sum needs its own check: two holds of 600 min pass
    // singly and fail here. The rates have been checked by now, so LengthMinutes cannot divide by
    // zero.
    if (program->LengthMinutes() > kMaxMinutes)
      return Fail(platform::StrFormat("%s program is longer than %g min", unit, kMaxMinutes));
    return true;
  }

 private:
  std::string* error_;
};

void AddProgramLines(std::string* report, const GcProgram& program, const char* unit,
                     const char* rateUnit) {
  *report += platform::StrFormat("  Initial: %g %s for %g min\r\n", program.initial, unit,
                                 program.initialHoldMinutes);
  for (std::size_t i = 0; i < program.ramps.size(); ++i) {
    const GcRamp& ramp = program.ramps[i];
    *report += platform::StrFormat("  Ramp %zu: %g %s to %g %s, hold %g min\r\n", i + 1, ramp.rate,
                                   rateUnit, ramp.final, unit, ramp.holdMinutes);
  }
}

}  // namespace

double GcProgram::LengthMinutes() const {
  double minutes = initialHoldMinutes;
  double from = initial;
  for (const GcRamp& ramp : ramps) {
    // The rate is a magnitude, so the distance must be one too: cooling from 100 to 50 at 10 per
    // minute takes 5 min.
    minutes += std::fabs(ramp.final - from) / ramp.rate + ramp.holdMinutes;
    from = ramp.final;
  }
  return minutes;
}

// Each ramp adds two pieces, the slope and the hold after it. Initial 50 held 2 min, then 10 per
// minute to 100 held 3 min, gives {0, 50, 0}, {2, 50, 10} and {7, 100, 0}. The last hold time ends
// no piece, so the final value lasts indefinitely.
std::vector<SetpointPiece> ProgramPieces(const GcProgram& program) {
  std::vector<SetpointPiece> pieces{{0, program.initial, 0}};
  double at = program.initialHoldMinutes;
  double from = program.initial;
  for (const GcRamp& ramp : program.ramps) {
    // The signed rate gives the slope its direction and still yields a positive duration below:
    // (50 - 100) / -10 is 5 min.
    const double rate = ramp.final > from ? ramp.rate : -ramp.rate;
    pieces.push_back({at, from, rate});
    at += (ramp.final - from) / rate;
    pieces.push_back({at, ramp.final, 0});
    at += ramp.holdMinutes;
    from = ramp.final;
  }
  return pieces;
}

double GcProgram::At(double minutes) const {
  const std::vector<SetpointPiece> pieces = ProgramPieces(*this);
  // The last piece already started wins. Without an initial hold, two pieces start at minute 0 and
  // the ramp, being later in the list, must be the one chosen.
  const SetpointPiece* current = &pieces.front();
  for (const SetpointPiece& piece : pieces)
    if (piece.startMinutes <= minutes) current = &piece;
  // A time before 0 matches no piece and stays on the first; the clamp then gives the initial
  // value.
  return current->startValue +
         current->ratePerMinute * std::max(0.0, minutes - current->startMinutes);
}

// Both programs start at minute 0 and run side by side, so their lengths are not added.
double GcMethod::ProgramMinutes() const {
  return std::max(oven.LengthMinutes(), inlet.LengthMinutes());
}

std::string GcMethod::Report() const {
  std::string report = platform::StrFormat("Simulated GC method %s\r\n", name.c_str());
  report += platform::StrFormat("Run time: %.2f min\r\n", runTimeMinutes);
  report += "Oven program:\r\n";
  AddProgramLines(&report, oven, "C", "C/min");
  report += platform::StrFormat("  Program length: %.2f min\r\n", oven.LengthMinutes());
  const bool pressure = inletMode == GcInletMode::kPressure;
  report += pressure ? "Inlet program: pressure\r\n" : "Inlet program: flow\r\n";
  AddProgramLines(&report, inlet, pressure ? "psi" : "mL/min", pressure ? "psi/min" : "mL/min/min");
  // A post run of zero minutes passes the parser but prints as none.
  if (postRunTempC && postRunMinutes > 0)
    report += platform::StrFormat("Post run: %g C for %g min\r\n", *postRunTempC, postRunMinutes);
  else
    report += "Post run: none\r\n";
  return report;
}

bool ParseGcMethod(const std::u16string& xml, GcMethod* method, std::string* error) {
  platform::XmlDocument document;
  if (!document.LoadXml(xml)) {
    *error = "the method is not well-formed XML";
    return false;
  }
  const platform::XmlNode root = document.DocumentElement();
  // Filled aside and moved out at the very end, so a failure at any check leaves *method as it
  // was.
  GcMethod parsed;
  parsed.name = platform::ToUtf8(root.Name());
  MethodReader read(error);
  if (parsed.name != kGcMethodElement)
    return read.Fail("the method's root element is " + parsed.name + ", not " + kGcMethodElement);
  if (!read.Number(root, u"RunTime", "RunTime", {0, kMaxMinutes, false}, &parsed.runTimeMinutes))
    return false;
  const platform::XmlNode oven = root.SelectSingleNode(u"Oven");
  if (!oven) return read.Fail("the oven program (Oven) is missing");
  if (!read.Program(oven, u"InitialTemp", "oven", kOvenTemp, kOvenRate, &parsed.oven)) return false;
  const platform::XmlNode inlet = root.SelectSingleNode(u"Inlet");
  if (!inlet) return read.Fail("the inlet program (Inlet) is missing");
  const std::string mode = TrimmedText(platform::ToUtf8(inlet.SelectSingleNode(u"Mode").Text()));
  if (platform::EqualsNoCase(mode, "Pressure")) {
    parsed.inletMode = GcInletMode::kPressure;
  } else if (platform::EqualsNoCase(mode, "Flow")) {
    parsed.inletMode = GcInletMode::kFlow;
  } else {
    return read.Fail("the inlet Mode must be Pressure or Flow, not \"" + mode + "\"");
  }
  // The mode must be known before the program is read, since it selects the limits: 60 is accepted
  // as psi but exceeds the 50 allowed for a flow.
  const bool pressure = parsed.inletMode == GcInletMode::kPressure;
  if (!read.Program(inlet, u"Initial", pressure ? "inlet pressure" : "inlet flow",
                    pressure ? kPressure : kFlow, kInletRate, &parsed.inlet))
    return false;
  // The element is optional, but once present it needs both Temp and Time, as neither call passes
  // a fallback.
  if (const platform::XmlNode post = root.SelectSingleNode(u"PostRun")) {
    double temp = 0;
    if (!read.Number(post, u"Temp", "post-run temperature", kOvenTemp, &temp) ||
        !read.Number(post, u"Time", "post-run time", kHold, &parsed.postRunMinutes))
      return false;
    parsed.postRunTempC = temp;
  }
  // A small allowance for a run time written with fewer decimals than the program's length.
  if (parsed.runTimeMinutes + 1e-6 < parsed.ProgramMinutes())
    return read.Fail(platform::StrFormat("RunTime %g min is shorter than the program (%.3f min)",
                                         parsed.runTimeMinutes, parsed.ProgramMinutes()));
  *method = std::move(parsed);
  return true;
}

OvenTrack::OvenTrack(std::int64_t startMs, double startC, std::vector<SetpointPiece> pieces,
                     double tauMinutes)
    : startMs_(startMs), startC_(startC), pieces_(std::move(pieces)), tauMinutes_(tauMinutes) {
  // The lookups call pieces_.front(), so the list must never be empty; an empty profile becomes a
  // hold at the starting temperature.
  if (pieces_.empty()) pieces_.push_back({0, startC, 0});
}

OvenTrack OvenTrack::Constant(std::int64_t startMs, double startC, double setpointC,
                              double tauMinutes) {
  return OvenTrack(startMs, startC, {{0, setpointC, 0}}, tauMinutes);
}

double OvenTrack::SetpointAt(double clockMs) const {
  // Clock times before the start count as minute 0.
  const double minutes = std::max(0.0, (clockMs - static_cast<double>(startMs_)) / 60000.0);
  const SetpointPiece* current = &pieces_.front();
  for (const SetpointPiece& piece : pieces_)
    if (piece.startMinutes <= minutes) current = &piece;
  return current->startValue + current->ratePerMinute * (minutes - current->startMinutes);
}

// Walks the pieces from the start, feeding the temperature at the end of one into the next as its
// T0. With a set point of 100, a start at 25 and tau of 1 min, the result after 1 min is 100 - 75
// / e, about 72.4.
double OvenTrack::TemperatureAt(double clockMs) const {
  const double minutes = std::max(0.0, (clockMs - static_cast<double>(startMs_)) / 60000.0);
  double temperature = startC_;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const SetpointPiece& piece = pieces_[i];
    // At minute 0 this stops before the first piece, so the answer is startC_ even when there is
    // no lag.
    if (piece.startMinutes >= minutes) break;
    // A piece ends where the next begins or at the requested time, whichever is earlier; the last
    // one is open-ended.
    const double end =
        i + 1 < pieces_.size() ? std::min(minutes, pieces_[i + 1].startMinutes) : minutes;
    const double span = end - piece.startMinutes;
    const double s0 = piece.startValue;
    const double r = piece.ratePerMinute;
    // Without a lag the oven sits on the set point, and the formula below would divide by zero.
    if (tauMinutes_ <= 0) {
      temperature = s0 + r * span;
      continue;
    }
    // T(t) = S(t) - r tau + (T0 - S0 + r tau) exp(-t / tau) for S(t) = S0 + r t.
    const double lag = r * tauMinutes_;
    temperature = s0 + r * span - lag + (temperature - s0 + lag) * std::exp(-span / tauMinutes_);
  }
  return temperature;
}

// Solves gap * exp(-t / tau) = tolerance for t, using the first piece only. A gap of 100 with
// tolerance 1 and tau of 2 min takes 2 * ln(100), about 9.21 min. The tolerance must be positive,
// because the exponential never quite arrives.
double OvenTrack::WithinToleranceMs(double tolerance) const {
  const double gap = std::fabs(startC_ - pieces_.front().startValue);
  if (gap <= tolerance || tauMinutes_ <= 0) return static_cast<double>(startMs_);
  return static_cast<double>(startMs_) + tauMinutes_ * std::log(gap / tolerance) * 60000.0;
}

}  // namespace inlet_sim
