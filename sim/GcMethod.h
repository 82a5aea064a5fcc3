#pragma once
// The method of the simulated GC: the run time, the oven program, the inlet program (pressure or
// flow, held or ramped) and the post run, as the XML document docs/simulators.md describes; and
// the oven's first-order response to the programs it is given.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace inlet_sim {

// One step of a program: change at `rate` per minute until `final`, then hold it.
struct GcRamp {
  double rate = 0;  // magnitude; the direction comes from the value before the ramp
  double final = 0;
  double holdMinutes = 0;
};

// A temperature, pressure or flow program: hold the initial value, then the ramps in turn; past
// its length it holds the last value.
struct GcProgram {
  double initial = 0;
  double initialHoldMinutes = 0;
  std::vector<GcRamp> ramps;

  double LengthMinutes() const;
  double At(double minutes) const;
  double Final() const { return ramps.empty() ? initial : ramps.back().final; }
};

// A piece of a set-point profile: linear from its start at `startValue`, until the next piece.
struct SetpointPiece {
  double startMinutes = 0;
  double startValue = 0;
  double ratePerMinute = 0;
};

// A program as pieces from minute 0; the last piece holds the final value.
std::vector<SetpointPiece> ProgramPieces(const GcProgram& program);

enum class GcInletMode { kPressure, kFlow };

struct GcMethod {
  std::string name;  // the document element's name
  double runTimeMinutes = 0;
  GcProgram oven;  // degrees C
  GcInletMode inletMode = GcInletMode::kPressure;
  GcProgram inlet;  // psi or mL/min
  std::optional<double> postRunTempC;
  double postRunMinutes = 0;

  // The longer of the two programs.
  double ProgramMinutes() const;
  // The printed method: lines separated by CR LF.
  std::string Report() const;
};

inline constexpr const char* kGcMethodElement = "GCMethod";

// Reads a GC method document. False, with the reason in *error, for any other text.
bool ParseGcMethod(const std::u16string& xml, GcMethod* method, std::string* error);

// An oven's temperature under a set-point profile, following it with a first-order lag of time
// constant tau: dT/dt = (S(t) - T) / tau, solved exactly piece by piece, so the temperature does
// not depend on when anyone asks for it.
class OvenTrack {
 public:
  OvenTrack() = default;
  // From `startC` at clock time `startMs`, towards `pieces` (minutes from startMs).
  OvenTrack(std::int64_t startMs, double startC, std::vector<SetpointPiece> pieces,
            double tauMinutes);
  // Towards a constant set point.
  static OvenTrack Constant(std::int64_t startMs, double startC, double setpointC,
                            double tauMinutes);

  double TemperatureAt(double clockMs) const;
  double SetpointAt(double clockMs) const;
  std::int64_t StartMs() const { return startMs_; }
  // For a constant set point: the clock time the temperature comes within `tolerance` of it.
  double WithinToleranceMs(double tolerance) const;

 private:
  std::int64_t startMs_ = 0;
  double startC_ = 25;
  std::vector<SetpointPiece> pieces_{SetpointPiece{0, 25, 0}};
  double tauMinutes_ = 0;
};

}  // namespace inlet_sim
