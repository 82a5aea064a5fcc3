#pragma once
// The method a simulated pump follows, read from the pump method XML it is sent: a gradient table
// of rows, the run time and the initial column-flow valves. Reading is tolerant: any document
// element, missing parts take defaults (docs/simulators.md).

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace inlet_sim {

inline constexpr double kDefaultRunTimeMinutes = 10.0;
inline constexpr double kDefaultFlow = 1.0;  // mL/min

// What the pump delivers at one moment.
struct PumpConditions {
  double flow = kDefaultFlow;  // mL/min
  double percentB = 0;
  double percentC = 0;
  double percentD = 0;

  // The rest of the mix is solvent A, never below 0.
  double PercentA() const;
  // Solvents B to D are the organic modifiers.
  double OrganicFraction() const;
};

struct PumpGradientRow {
  double minutes = 0;  // 0 for the "Initial" row
  PumpConditions conditions;
  std::string curve;  // as written; every segment is followed linearly
};

struct SimulatedPumpMethod {
  std::string name;                   // the document element's name
  std::vector<PumpGradientRow> rows;  // by time; never empty
  bool hasPercentC = false;
  bool hasPercentD = false;
  double runTimeMinutes = kDefaultRunTimeMinutes;
  bool runTimeGiven = false;
  std::array<std::optional<std::string>, 3> initialValves;

  SimulatedPumpMethod();

  // Linear between rows; the first row's conditions before it, the last row's after it.
  PumpConditions At(double minutes) const;
  // A readable report, lines separated by carriage return and line feed.
  std::string Report() const;
};

// Reads a pump method. False, leaving `method` unchanged, for a text that is not an XML document.
bool ParsePumpMethod(const std::u16string& xml, SimulatedPumpMethod* method);

}  // namespace inlet_sim
