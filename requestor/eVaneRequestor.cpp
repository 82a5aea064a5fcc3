/*
 * Builds the small XML text that names who is asking for control. The constructor makes the whole
 * element tree first, so the setters only look up an existing element by path and replace its
 * text. If the tree cannot be completed the document is dropped, after which the setters do
 * nothing and GetXml gives an empty string.
 */
#include "requestor/eVaneRequestor.h"

#include <optional>

#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"

class CeVaneRequestor::CeVaneRequestorData {
 public:
  // Absent when the document could not be built; the record then gives an empty text.
  std::optional<platform::XmlDocument> document;

  // `path` must name an element the constructor made; nothing is created here.
  void SetText(const char16_t* path, const std::string& text) {
    if (document) {
      document->SelectSingleNode(path).SetText(platform::ToUtf16(text));
    }
  }
};

CeVaneRequestor::CeVaneRequestor() : data_(std::make_unique<CeVaneRequestorData>()) {
  platform::XmlDocument& document = data_->document.emplace();
  platform::XmlNode root = document.AppendChild(document.CreateElement(u"Requestor"));
  bool complete = !root.IsNull();
  for (const char16_t* name : {u"Database", u"User", u"Project", u"System", u"SampleSet"}) {
    complete = complete && !root.AppendElement(name).IsNull();
  }
  // A partial tree is discarded whole, so a document that is present has all five children.
  if (!complete) {
    data_->document.reset();
  }
}

CeVaneRequestor::~CeVaneRequestor() = default;

void CeVaneRequestor::SetSystem(const std::string& text) {
  data_->SetText(u"/Requestor/System", text);
}

void CeVaneRequestor::SetUser(const std::string& text) {
  data_->SetText(u"/Requestor/User", text);
}

void CeVaneRequestor::SetProject(const std::string& text) {
  data_->SetText(u"/Requestor/Project", text);
}

void CeVaneRequestor::SetSampleSet(const std::string& text) {
  data_->SetText(u"/Requestor/SampleSet", text);
}

void CeVaneRequestor::GetXml(std::u16string& out) const {
  out = data_->document ? data_->document->GetXml() : std::u16string();
}

// Database has no setter, so that element goes out empty.
std::u16string BuildRequestorXml(const std::string& user, const std::string& system,
                                 const std::string& project, const std::string& sampleSet) {
  CeVaneRequestor requestor;
  requestor.SetUser(user);
  requestor.SetSystem(system);
  requestor.SetProject(project);
  requestor.SetSampleSet(sampleSet);
  std::u16string xml;
  requestor.GetXml(xml);
  return xml;
}
