#include "pump/CorvanGenPlugInPumpMethod.h"

#include <vector>

#include "platform/host/HplcFile.h"
#include "platform/text/Numbers.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"

namespace {

// The curve the pump's component is given for every row when the HPLC method programs none.
constexpr int kLinearCurve = 6;

std::u16string Decimal(float value) {
  return platform::ToUtf16(platform::StrFormat("%f", static_cast<double>(value)));
}

void AppendText(platform::XmlNode parent, const char16_t* name, const std::u16string& text) {
  parent.AppendElement(name).SetText(text);
}

// ASCII only: the column words we look for are ASCII, and other bytes of UTF-8 text stay intact.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool Contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

struct ValveSettings {
  const char* valve1;
  const char* valve2;
  const char* valve3;
};

ValveSettings ValvesForColumn(const std::string& columnText) {
  const std::string column = LowerAscii(columnText);
  const bool prep = Contains(column, "prep");
  const bool anal = Contains(column, "anal");
  ValveSettings valves{"No Change", "No Change", "No Change"};
  if (prep) {
    valves.valve1 = "Prep";
  } else if (anal) {
    valves.valve1 = "Analytical";
  }
  if (anal) {
    if (Contains(column, "1")) {
      valves.valve2 = "Analytic Column 1";
    } else if (Contains(column, "2")) {
      valves.valve2 = "Analytic Column 2";
    } else if (Contains(column, "3")) {
      valves.valve2 = "Analytic Column 3";
    }
  }
  if (prep) {
    if (Contains(column, "1")) {
      valves.valve3 = "Prep Column 1";
    } else if (Contains(column, "2")) {
      valves.valve3 = "Prep Column 2";
    }
  }
  return valves;
}

}  // namespace

class CCorvanGenPlugInPumpMethod::CCorvanGenPlugInPumpMethodData {
 public:
  virtual ~CCorvanGenPlugInPumpMethodData() = default;

  int solventCount = 0;
  std::string label;
};

CCorvanGenPlugInPumpMethod::CCorvanGenPlugInPumpMethod()
    : m_pPumpData(std::make_unique<CCorvanGenPlugInPumpMethodData>()) {}

CCorvanGenPlugInPumpMethod::~CCorvanGenPlugInPumpMethod() = default;

void CCorvanGenPlugInPumpMethod::SetPumpInfo(int solventCount, const std::string& label) {
  m_pPumpData->solventCount = solventCount;
  m_pPumpData->label = label;
}

namespace {

// The gradient table lives at "/<label>/GradientTable". Rather than splice the label into an
// XPath expression, where a label such as "*" or "a|//b" would select nodes of another
// element, the document element's name is compared with the label as plain text and its first
// GradientTable child taken. A label that is no element name (empty, spaces, XPath syntax) thus
// matches nothing and the gradient is left as it is.
platform::XmlNode GradientTable(const platform::XmlDocument& document, const std::string& label) {
  const platform::XmlNode root = document.DocumentElement();
  if (root.IsNull() || label.empty() || root.Name() != platform::ToUtf16(label)) {
    return {};
  }
  return root.SelectSingleNode(u"GradientTable");
}

void ImportGradient(platform::XmlDocument* document, const std::string& label, int solventCount,
                    const CHPLCFile& file, std::vector<HPLCPumpTimeTableLine> table) {
  if (!file.CurveProgrammedFlag()) {
    for (HPLCPumpTimeTableLine& line : table) line.curve = kLinearCurve;
  }
  const platform::XmlNode tableNode =
      document != nullptr ? GradientTable(*document, label) : platform::XmlNode{};
  if (!file.FlowProgrammedFlag()) {
    // The method's own flow stands for the whole run.
    float flow = 0;
    const platform::XmlNode flowNode = tableNode.SelectSingleNode(u"GradientRow/Flow");
    if (!flowNode.IsNull()) flow = platform::LeadingFloat(platform::ToUtf8(flowNode.Text()));
    for (HPLCPumpTimeTableLine& line : table) line.flow = flow;
  }
  if (tableNode.IsNull()) return;

  platform::XmlNode target = tableNode;
  target.RemoveChildren();
  for (const HPLCPumpTimeTableLine& line : table) {
    platform::XmlNode row = target.AppendElement(u"GradientRow");
    const bool initial = line.time == 0;
    AppendText(row, u"Time", initial ? u"Initial" : Decimal(line.time));
    AppendText(row, u"Flow", Decimal(line.flow));
    AppendText(row, u"CompositionB", Decimal(line.compositionB));
    if (solventCount > 2) AppendText(row, u"CompositionC", Decimal(line.compositionC));
    if (solventCount > 3) AppendText(row, u"CompositionD", Decimal(line.compositionD));
    AppendText(row, u"Curve",
               initial ? u"Initial" : platform::ToUtf16(platform::StrFormat("%d", line.curve)));
  }
}

void SetValves(platform::XmlDocument* document, const std::string& columnText) {
  if (document == nullptr) return;
  const ValveSettings valves = ValvesForColumn(columnText);
  const struct {
    const char16_t* path;
    const char* value;
  } nodes[] = {
      {u"/*/CFO/InitialValve1", valves.valve1},
      {u"/*/CFO/InitialValve2", valves.valve2},
      {u"/*/CFO/InitialValve3", valves.valve3},
  };
  for (const auto& node : nodes) {
    platform::XmlNode valve = document->SelectSingleNode(node.path);
    if (!valve.IsNull()) valve.SetText(platform::ToUtf16(node.value));
  }
}

}  // namespace

void CCorvanGenPlugInPumpMethod::ImportHplcMethod(std::string hplcPath) {
  if (hplcPath.empty()) return;
  CHPLCFile file;
  file.Read(hplcPath);  // a missing or malformed file throws to the control, which reports it
  SetMethodRunTime(file.RunTime());
  if (file.PumpTableFlag()) {
    ImportGradient(Document(), m_pPumpData->label, m_pPumpData->solventCount, file,
                   file.PumpTimeTable());
  }
  SetValves(Document(), file.ColumnText());
}

void CCorvanGenPlugInPumpMethod::ImportHplcMethodType0(std::string hplcPath) {
  if (hplcPath.empty()) return;
  CHPLCFile file;
  file.Read(hplcPath);
  if (file.PumpTableFlag() && file.SecondTableFlag() && !file.PumpTimeTable().empty()) {
    ImportGradient(Document(), m_pPumpData->label, m_pPumpData->solventCount, file,
                   file.PumpTimeTable());
  }
}
