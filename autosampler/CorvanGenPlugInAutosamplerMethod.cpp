/*
 * Carries settings from an HPLC method file over into the XML document of the autosampler's
 * method. ImportHplcMethod reads the file, sets the run time, and passes the valve text and the
 * column temperature through two free functions that turn them into the method's wording. The
 * results go only into nodes that the document already has. GetInjectAhead reads its flag from the
 * same document.
 */
#include "autosampler/CorvanGenPlugInAutosamplerMethod.h"

#include "platform/host/HplcFile.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"

namespace {

// ASCII only: the valve words are ASCII, and other bytes of UTF-8 text stay intact.
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct ValveRow {
  const char* contained;
  const char* value;
};

// The first row whose text occurs in the valve text decides.
constexpr ValveRow kValveRows[] = {
    {"no change", "ValvePosition_-4"}, {"bypass", "ValvePosition_-2"},
    {"waste", "ValvePosition_-1"},     {"column 1", "ValvePosition_1"},
    {"column 2", "ValvePosition_2"},   {"column 3", "ValvePosition_3"},
    {"column 4", "ValvePosition_4"},
};
constexpr char kNoChange[] = "ValvePosition_-4";

void SetNodeText(platform::XmlDocument* document, const char16_t* xpath, const std::string& text) {
  platform::XmlNode node = document->SelectSingleNode(xpath);
  if (!node.IsNull()) node.SetText(platform::ToUtf16(text));
}

}  // namespace

std::string AutosamplerValvePosition(const std::string& hplcValveText) {
  const std::string text = LowerAscii(hplcValveText);
  // Row order matters when a text names two positions: "Bypass to waste" gives "ValvePosition_-2",
  // because the bypass row comes before the waste row.
  for (const ValveRow& row : kValveRows) {
    if (text.find(row.contained) != std::string::npos) return row.value;
  }
  return kNoChange;
}

std::string AutosamplerColumnTemperature(float temperature) {
  // Not a number fails the comparison and turns the heater off as well.
  if (!(temperature > 0)) return "HeaterOff_-1";
  // One decimal is kept, so 40.06 becomes "40.1".
  return platform::StrFormat("%0.1f", static_cast<double>(temperature));
}

class CCorvanGenPlugInAutosamplerMethod::CCorvanGenPlugInAutosamplerMethodData {
 public:
  virtual ~CCorvanGenPlugInAutosamplerMethodData() = default;
};

CCorvanGenPlugInAutosamplerMethod::CCorvanGenPlugInAutosamplerMethod()
    : m_pAutosamplerData(std::make_unique<CCorvanGenPlugInAutosamplerMethodData>()) {}

CCorvanGenPlugInAutosamplerMethod::~CCorvanGenPlugInAutosamplerMethod() = default;

void CCorvanGenPlugInAutosamplerMethod::ImportHplcMethod(std::string hplcPath) {
  if (hplcPath.empty()) return;
  CHPLCFile file;
  // Read comes before the first setter, so a file that throws leaves the method unchanged.
  file.Read(hplcPath);
  // The run time is set ahead of the document check, so a method without a document still receives
  // it.
  SetMethodRunTime(file.RunTime());
  platform::XmlDocument* document = Document();
  if (document == nullptr) return;
  SetNodeText(document, u"/*/ColumnManager/ValvePosition",
              AutosamplerValvePosition(file.ColumnManagerValve()));
  const std::string temperature = AutosamplerColumnTemperature(file.ColumnTemperature());
  SetNodeText(document, u"/*/ColumnManager/SetColumnTemperature", temperature);
  SetNodeText(document, u"/*/ColumnTemperature", temperature);
}

unsigned char CCorvanGenPlugInAutosamplerMethod::GetInjectAhead() const {
  const platform::XmlDocument* document = Document();
  if (document == nullptr || document->IsEmpty()) return 0;
  const std::u16string text = document->SelectSingleNode(u"//InjectAhead").Text();
  // The comparison is exact: "True", or "true" with a space around it, gives 0.
  return text == u"TRUE" || text == u"true" ? 1 : 0;
}
