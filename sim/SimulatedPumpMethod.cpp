/*
 * Turns pump method XML into gradient rows sorted by time, then answers what the pump delivers at
 * a given minute and prints the method as text. ParsePumpMethod reads the rows in document order,
 * fills gaps from earlier rows, sorts them, and settles the run time and valves before handing
 * over the result. At and Report read that result without changing it. Both lean on what parsing
 * sets up: At needs at least one row and ascending times, and Report takes its optional columns
 * from the two flags.
 */
#include "sim/SimulatedPumpMethod.h"

#include <algorithm>

#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"
#include "sim/SimulatorSettings.h"

namespace inlet_sim {

namespace {

double Clamp(double value, double low, double high) {
  return std::min(std::max(value, low), high);
}

// A missing element gives nullopt, while an element that is present but blank gives an empty
// string, so callers can tell the two apart.
std::optional<std::string> ChildText(const platform::XmlNode& node, const std::u16string& name) {
  const platform::XmlNode child = node.SelectSingleNode(name);
  if (!child) return std::nullopt;
  return TrimmedText(platform::ToUtf8(child.Text()));
}

std::optional<double> ChildNumber(const platform::XmlNode& node, const std::u16string& name) {
  const std::optional<std::string> text = ChildText(node, name);
  return text ? LeadingNumber(*text) : std::nullopt;
}

// A row's time in minutes; absent for a row that says no usable time.
std::optional<double> RowMinutes(const platform::XmlNode& row) {
  const std::optional<std::string> text = ChildText(row, u"Time");
  if (!text) return std::nullopt;
  // The word is matched in any letter case and stands for time 0; any other text must begin with a
  // number.
  if (platform::EqualsNoCase(*text, "Initial")) return 0.0;
  const std::optional<double> minutes = LeadingNumber(*text);
  if (!minutes || *minutes < 0) return std::nullopt;
  return minutes;
}

platform::XmlNode GradientTable(const platform::XmlDocument& document) {
  // A table directly under the document element wins; the whole document is searched only when
  // there is no such child.
  const platform::XmlNode table = document.DocumentElement().SelectSingleNode(u"GradientTable");
  return table ? table : document.SelectSingleNode(u"//GradientTable");
}

}  // namespace

double PumpConditions::PercentA() const {
  // The floor matters when the modifiers add up to more than 100: B 60 and C 50 would give -10 and
  // yield 0 instead.
  return std::max(0.0, 100.0 - percentB - percentC - percentD);
}

double PumpConditions::OrganicFraction() const {
  return Clamp((percentB + percentC + percentD) / 100.0, 0.0, 1.0);
}

SimulatedPumpMethod::SimulatedPumpMethod() : rows(1) {}

// A time shared by two rows acts as a step. With rows at 0, 5 and 5 minutes, a time just before 5
// blends towards the first of the pair, and 5 itself already uses the second.
PumpConditions SimulatedPumpMethod::At(double minutes) const {
  if (minutes <= rows.front().minutes) return rows.front().conditions;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const PumpGradientRow& to = rows[i];
    if (minutes >= to.minutes) continue;
    const PumpGradientRow& from = rows[i - 1];
    // The divisor is above zero here, because minutes has reached from.minutes but not to.minutes.
    // With B going from 5 to 95 between 0 and 10 minutes, minute 5 gives a share of 0.5 and B =
    // 50.
    const double share = (minutes - from.minutes) / (to.minutes - from.minutes);
    const auto blend = [share](double a, double b) { return a + (b - a) * share; };
    return {blend(from.conditions.flow, to.conditions.flow),
            blend(from.conditions.percentB, to.conditions.percentB),
            blend(from.conditions.percentC, to.conditions.percentC),
            blend(from.conditions.percentD, to.conditions.percentD)};
  }
  return rows.back().conditions;
}

std::string SimulatedPumpMethod::Report() const {
  using platform::StrFormat;
  std::string report = "Simulated LC pump method " + name + "\r\n";
  report += StrFormat("Run time: %.2f min\r\n", runTimeMinutes);
  report += "Gradient table:\r\n";
  // The heading's column widths must match the formats below: 12 characters for time, 15 for flow
  // and 8 for each percentage.
  std::string heading = "Time (min)  Flow (mL/min)  %A      %B      ";
  if (hasPercentC) heading += "%C      ";
  if (hasPercentD) heading += "%D      ";
  report += heading + "Curve\r\n";
  for (const PumpGradientRow& row : rows) {
    const PumpConditions& c = row.conditions;
    std::string line =
        row.minutes == 0 ? StrFormat("%-12s", "Initial") : StrFormat("%-12.2f", row.minutes);
    line += StrFormat("%-15.3f%-8.1f%-8.1f", c.flow, c.PercentA(), c.percentB);
    if (hasPercentC) line += StrFormat("%-8.1f", c.percentC);
    if (hasPercentD) line += StrFormat("%-8.1f", c.percentD);
    line += row.curve.empty() ? "-" : row.curve;
    report += line + "\r\n";
  }
  bool anyValve = false;
  for (std::size_t i = 0; i < initialValves.size(); ++i) {
    if (!initialValves[i]) continue;
    anyValve = true;
    report += StrFormat("Initial valve %zu: %s\r\n", i + 1, initialValves[i]->c_str());
  }
  if (!anyValve) report += "Initial valves: not given\r\n";
  return report;
}

bool ParsePumpMethod(const std::u16string& xml, SimulatedPumpMethod* method) {
  platform::XmlDocument document;
  if (!document.LoadXml(xml)) return false;

  SimulatedPumpMethod parsed;
  parsed.name = platform::ToUtf8(document.DocumentElement().Name());
  // The constructor puts in one default row, which would otherwise remain as an extra row at time
  // 0.
  parsed.rows.clear();

  // A value a row leaves out carries over from the row before, as a pump holds its setting.
  PumpConditions carried;
  for (const platform::XmlNode& node : GradientTable(document).SelectNodes(u"GradientRow")) {
    const std::optional<double> minutes = RowMinutes(node);
    // Skipping comes before any value is read, so an unusable row does not change what later rows
    // inherit.
    if (!minutes) continue;
    PumpGradientRow row;
    row.minutes = *minutes;
    // Out-of-range values are pulled to the nearest limit, not dropped: a flow of -0.5 becomes 0
    // and a B of 150 becomes 100, and later rows inherit the limited value.
    if (const auto flow = ChildNumber(node, u"Flow")) carried.flow = std::max(0.0, *flow);
    if (const auto b = ChildNumber(node, u"CompositionB")) carried.percentB = Clamp(*b, 0, 100);
    if (const auto c = ChildNumber(node, u"CompositionC")) carried.percentC = Clamp(*c, 0, 100);
    if (const auto d = ChildNumber(node, u"CompositionD")) carried.percentD = Clamp(*d, 0, 100);
    // The element's presence is enough to show the column, even if its text gives no number.
    parsed.hasPercentC = parsed.hasPercentC || node.SelectSingleNode(u"CompositionC");
    parsed.hasPercentD = parsed.hasPercentD || node.SelectSingleNode(u"CompositionD");
    row.conditions = carried;
    row.curve = ChildText(node, u"Curve").value_or("");
    parsed.rows.push_back(std::move(row));
  }
  // Sorting follows the carry-over, so inheritance goes by document order, not by time. Stability
  // keeps rows of equal time in document order, which decides the direction of a step in At.
  std::stable_sort(
      parsed.rows.begin(), parsed.rows.end(),
      [](const PumpGradientRow& a, const PumpGradientRow& b) { return a.minutes < b.minutes; });
  // At calls front() and back() without checking, so a method without usable rows gets one default
  // row.
  if (parsed.rows.empty()) parsed.rows.emplace_back();

  const platform::XmlNode runTime = document.SelectSingleNode(u"//RunTime");
  // A plain value: with the optional, g++ 12 at -Os reports a -Wmaybe-uninitialized false
  // positive (GCC bug 80635).
  const double minutes =
      runTime ? LeadingNumber(platform::ToUtf8(runTime.Text())).value_or(0.0) : 0.0;
  // A missing, unreadable, zero or negative run time falls back to the last row's time, and to the
  // 10-minute default if that is 0 too. runTimeGiven stays false in both fallbacks.
  if (minutes > 0) {
    parsed.runTimeMinutes = minutes;
    parsed.runTimeGiven = true;
  } else if (parsed.rows.back().minutes > 0) {
    parsed.runTimeMinutes = parsed.rows.back().minutes;
  }

  for (std::size_t i = 0; i < parsed.initialValves.size(); ++i) {
    // Array index 0 maps to InitialValve1. An element that is present but blank still counts as
    // given, with empty text.
    const std::u16string path = u"//CFO/InitialValve" + platform::ToUtf16(std::to_string(i + 1));
    if (const platform::XmlNode valve = document.SelectSingleNode(path))
      parsed.initialValves[i] = TrimmedText(platform::ToUtf8(valve.Text()));
  }

  *method = std::move(parsed);
  return true;
}

}  // namespace inlet_sim
