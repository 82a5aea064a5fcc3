// The requester document every control sends: each 8-bit text it is given must come back from a
// conforming parser (expat) as it went in, but for the characters XML 1.0 cannot carry, which the
// document writer replaces by U+FFFD.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "platform/text/Text.h"
#include "requestor/eVaneRequestor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Each text takes at most 200 bytes and may come out empty when the input runs out, so a short
  // input still builds a full document.
  const std::string user = input.ConsumeRandomLengthString(200);
  const std::string system = input.ConsumeRandomLengthString(200);
  const std::string project = input.ConsumeRandomLengthString(200);
  const std::string sampleSet = input.ConsumeRandomLengthString(200);
  // Setting a text twice keeps only the second.
  const std::string earlier = input.ConsumeRandomLengthString(50);

  CeVaneRequestor requestor;
  // User and project get the earlier text first and are overwritten below, so a setter that
  // appended to the old value would show up in the comparison with the builder.
  requestor.SetUser(earlier);
  requestor.SetProject(earlier);
  requestor.SetUser(user);
  requestor.SetSystem(system);
  requestor.SetProject(project);
  requestor.SetSampleSet(sampleSet);
  std::u16string xml;
  requestor.GetXml(xml);
  // The builder takes system before project, while the document holds project before system, as
  // the table below expects.
  inlet_fuzz::Check(xml == BuildRequestorXml(user, system, project, sampleSet),
                    "the record and the builder disagree");

  const std::string written = " in \"" + inlet_fuzz::Printable(xml) + "\"";
  std::string error;
  const auto elements = inlet_fuzz::ParseWithExpat(xml, &error);
  inlet_fuzz::Check(elements.has_value(), "expat refuses the requester (" + error + ")" + written);
  // Listed in document order. A null text means the element has to be empty.
  const std::pair<const char*, const std::string*> expected[] = {{"Database", nullptr},
                                                                 {"User", &user},
                                                                 {"Project", &project},
                                                                 {"System", &system},
                                                                 {"SampleSet", &sampleSet}};
  // Six is the root plus five children. As a failed check aborts, the loop below can index
  // elements 1 to 5.
  inlet_fuzz::Check(elements->size() == 6 && (*elements)[0].name == "Requestor",
                    "the requester does not hold Requestor and its five children" + written);
  for (std::size_t i = 0; i < 5; ++i) {
    const inlet_fuzz::ParsedElement& element = (*elements)[i + 1];
    const auto& [name, text] = expected[i];
    inlet_fuzz::Check(
        element.name == name && element.depth == 1,
        std::string("the requester's children are out of order at ") + name + written);
    // The text is widened to UTF-16 and then passed through the U+FFFD rule: a byte 0x01 between a
    // and b is expected back as a, U+FFFD, b.
    const std::string want =
        text ? inlet_fuzz::ExpectedAfterRoundTrip(platform::ToUtf16(*text)) : std::string();
    inlet_fuzz::Check(element.text == want,
                      std::string(name) + " reads back as \"" +
                          inlet_fuzz::Printable(platform::ToUtf16(element.text)) + "\"" + written);
  }
  return 0;
}
