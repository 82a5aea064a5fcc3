// A text put into an element or an attribute by the document writer must come back from a
// conforming parser (expat) exactly as it went in, but for the characters XML 1.0 cannot carry,
// which the writer replaces by U+FFFD. The library's own reader must agree.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"

namespace {

// Either raw 16-bit units (lone surrogates, controls, anything) or UTF-8 text made 16-bit.
std::u16string TakeText(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) {
    const std::string bytes = input.ConsumeRandomLengthString(512);
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
  }
  return platform::ToUtf16(input.ConsumeRandomLengthString(256));
}

const inlet_fuzz::ParsedElement* Find(const std::vector<inlet_fuzz::ParsedElement>& elements,
                                      const std::string& name) {
  for (const auto& element : elements)
    if (element.name == name) return &element;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool declaration = input.ConsumeBool();
  const bool sibling = input.ConsumeBool();
  const std::u16string text = TakeText(input);
  const std::u16string value = TakeText(input);

  platform::XmlDocument document;
  if (declaration) {
    document.AppendChild(
        document.CreateProcessingInstruction(u"xml", u"version='1.0' encoding='UTF-16'"));
  }
  platform::XmlNode root = document.AppendChild(document.CreateElement(u"r"));
  platform::XmlNode item = root.AppendElement(u"t");
  item.SetText(text);
  item.SetAttribute(u"a", value);
  // A neighbour keeps the texts from being the whole content of their parent.
  if (sibling) root.AppendElement(u"s").SetText(u"x\r\ny");
  const std::u16string xml = document.GetXml();

  const std::string what = " for text \"" + inlet_fuzz::Printable(text) + "\" and value \"" +
                           inlet_fuzz::Printable(value) + "\" written as \"" +
                           inlet_fuzz::Printable(xml) + "\"";
  std::string error;
  const auto elements = inlet_fuzz::ParseWithExpat(xml, &error);
  inlet_fuzz::Check(elements.has_value(),
                    "expat refuses the writer's output (" + error + ")" + what);
  const inlet_fuzz::ParsedElement* read = Find(*elements, "t");
  inlet_fuzz::Check(read != nullptr, "the element is missing" + what);
  inlet_fuzz::Check(read->text == inlet_fuzz::ExpectedAfterRoundTrip(text),
                    "the element's text reads back as \"" +
                        inlet_fuzz::Printable(platform::ToUtf16(read->text)) + "\"" + what);
  const auto attribute = read->attributes.find("a");
  inlet_fuzz::Check(attribute != read->attributes.end(), "the attribute is missing" + what);
  inlet_fuzz::Check(attribute->second == inlet_fuzz::ExpectedAfterRoundTrip(value),
                    "the attribute reads back as \"" +
                        inlet_fuzz::Printable(platform::ToUtf16(attribute->second)) + "\"" + what);

  platform::XmlDocument again;
  inlet_fuzz::Check(again.LoadXml(xml), "the library refuses its own output" + what);
  const platform::XmlNode reread = again.SelectSingleNode(u"/r/t");
  inlet_fuzz::Check(
      platform::ToUtf8(reread.Text()) == inlet_fuzz::ExpectedAfterRoundTrip(text),
      "the library reads the text back as \"" + inlet_fuzz::Printable(reread.Text()) + "\"" + what);
  inlet_fuzz::Check(
      platform::ToUtf8(reread.GetAttribute(u"a")) == inlet_fuzz::ExpectedAfterRoundTrip(value),
      "the library reads the value back as \"" + inlet_fuzz::Printable(reread.GetAttribute(u"a")) +
          "\"" + what);
  return 0;
}
