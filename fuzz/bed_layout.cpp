// The bed-layout file and the document the autosampler is given from it: any text is either read
// or refused naming the file and line, a refused one leaves what was read before, and the bed
// document made from an accepted one is well-formed for a conforming parser (expat).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "autosampler/BedLayoutXml.h"
#include "fuzz/support/FuzzSupport.h"
#include "logging/InletEventLogger.h"
#include "platform/host/BedLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  inlet_fuzz::SetUpEnvironment({"BedLayoutFuzz"});
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  platform::host::BedLayoutData layout;
  layout.plates.resize(1);
  layout.plates[0].name = "kept";
  std::string problem;
  if (!platform::host::ParseBedLayout(text, "bed.txt", &layout, &problem)) {
    inlet_fuzz::Check(std::string_view(problem).starts_with("bed.txt:"),
                      "the problem does not name the file: " + problem);
    inlet_fuzz::Check(
        layout.plates.size() == 1 && layout.plates[0].name == "kept" && layout.columns.empty(),
        "a refused text changed what was read before");
    return 0;
  }

  const std::string path = inlet_fuzz::WriteScratchFile("bed.txt", text);
  CRackControl rack;
  inlet_fuzz::Check(rack.OpenBedFile(path) == 1,
                    "the rack refuses a file the reader accepts: " + rack.Problem());
  CBedRecordSet& bed = rack.BedRecordSet();
  inlet_fuzz::Check(bed.m_nColumns == static_cast<int>(layout.columns.size()),
                    "the rack and the reader disagree on the columns");
  CInletEventLogger logger("BedLayoutFuzz");
  const std::u16string xml = BedLayoutXml(bed, rack.Plate(), logger);
  std::string error;
  inlet_fuzz::Check(
      inlet_fuzz::ParseWithExpat(xml, &error).has_value(),
      "expat refuses the bed document (" + error + "): " + inlet_fuzz::Printable(xml));
  return 0;
}
