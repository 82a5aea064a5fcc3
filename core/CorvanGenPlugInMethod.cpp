/*
 * Keeps a plug-in method as an XML document that exists only after Load. The getters and setters
 * test for that document first, then find the run time by XPath on each call, so no copy of the
 * value can go stale.
 */
#include "core/CorvanGenPlugInMethod.h"

#include <optional>

#include "core/InstrumentConfiguration.h"
#include "platform/text/Numbers.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"

namespace {

constexpr char16_t kRunTimeReadPath[] = u"/*/RunTime";
// The first path takes a RunTime directly under any root; the second looks one level deeper, under
// a Method root.
constexpr char16_t kRunTimeWritePath[] = u"/*/RunTime|/Method/*/RunTime";

}  // namespace

class CCorvanGenPlugInMethod::CCorvanGenPlugInMethodData {
 public:
  virtual ~CCorvanGenPlugInMethodData() = default;

  std::optional<platform::XmlDocument> document;  // absent until Load
};

CCorvanGenPlugInMethod::CCorvanGenPlugInMethod()
    : data_(std::make_unique<CCorvanGenPlugInMethodData>()) {}

CCorvanGenPlugInMethod::~CCorvanGenPlugInMethod() = default;

void CCorvanGenPlugInMethod::Load(std::string path) {
  data_->document.reset();
  // Created before the file is read, so after a failed read GetMethodXml returns 1 with empty text
  // instead of 0.
  platform::XmlDocument& document = data_->document.emplace();
  std::string contents;
  if (!ReadFileToString(contents, path)) {
    return;  // missing, unreadable or empty: the document stays empty
  }
  document.LoadXml(platform::ToUtf16(contents));  // a parse error leaves it empty
}

int CCorvanGenPlugInMethod::GetMethodXml(std::u16string& out) {
  if (!data_->document) {
    return 0;
  }
  out = data_->document->GetXml();
  return 1;
}

void CCorvanGenPlugInMethod::ImportHplcMethod(std::string /*path*/) {}
void CCorvanGenPlugInMethod::ImportHplcMethodType0(std::string /*path*/) {}
void CCorvanGenPlugInMethod::ImportHplcMethodType2(std::string /*path*/) {}

float CCorvanGenPlugInMethod::GetMethodRunTime() {
  if (!data_->document) {
    return 0.0f;
  }
  const platform::XmlNode node = data_->document->SelectSingleNode(kRunTimeReadPath);
  return node.IsNull() ? 0.0f : platform::LeadingFloat(platform::ToUtf8(node.Text()));
}

void CCorvanGenPlugInMethod::SetMethodRunTime(float value) {
  if (!data_->document) {
    return;
  }
  platform::XmlNode node = data_->document->SelectSingleNode(kRunTimeWritePath);
  if (!node.IsNull()) {
    // A value of 12.5 is stored as "12.500".
    node.SetText(platform::ToUtf16(platform::StrFormat("%.3f", static_cast<double>(value))));
  }
}

platform::XmlDocument* CCorvanGenPlugInMethod::Document() {
  // The pointer refers into the optional, so it must not be kept across another Load.
  return data_->document ? &*data_->document : nullptr;
}

const platform::XmlDocument* CCorvanGenPlugInMethod::Document() const {
  return data_->document ? &*data_->document : nullptr;
}
