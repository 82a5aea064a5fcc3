// The method container's XML and the device methods built on it: any method file (with, after a
// line "----hplc----", an HPLC method file to take settings over from) loads into a document, or
// into none, without fault; the document's text loads back to the same text, and when the file
// was well-formed for a conforming parser (expat) so is the document's text. (The loader is
// lenient: what it takes from a malformed file it passes on as it found it.)

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "autosampler/CorvanGenPlugInAutosamplerMethod.h"
#include "core/CorvanGenPlugInMethod.h"
#include "detector/CorvanGenPlugInDetectorMethod.h"
#include "fuzz/support/FuzzSupport.h"
#include "gc/CorvanGenPlugInGCMethod.h"
#include "platform/host/FileException.h"
#include "platform/text/Text.h"
#include "pump/CorvanGenPlugInPumpMethod.h"

namespace {

constexpr std::string_view kHplcSeparator = "\n----hplc----\n";

std::unique_ptr<CCorvanGenPlugInMethod> MakeMethod(int kind) {
  switch (kind) {
    case 0:
      return std::make_unique<CCorvanGenPlugInMethod>();
    case 1: {
      auto pump = std::make_unique<CCorvanGenPlugInPumpMethod>();
      pump->SetPumpInfo(4, "L");
      return pump;
    }
    case 2:
      return std::make_unique<CCorvanGenPlugInAutosamplerMethod>();
    case 3:
      return std::make_unique<CCorvanGenPlugInDetectorMethod>();
    default:
      return std::make_unique<CCorvanGenPlugInGCMethod>();
  }
}

// The text a method's document gives after a round through a file; empty for none.
std::u16string Reloaded(int kind, const std::u16string& xml) {
  const std::string path = inlet_fuzz::WriteScratchFile("again.met", platform::ToUtf8(xml));
  auto method = MakeMethod(kind);
  method->Load(path);
  std::u16string out;
  method->GetMethodXml(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  inlet_fuzz::SetUpEnvironment();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find(kHplcSeparator);
  const std::string_view methodText = input.substr(0, split);
  const bool withHplc = split != std::string_view::npos;
  const std::string methodPath = inlet_fuzz::WriteScratchFile("method.met", methodText);
  const std::string hplcPath =
      withHplc
          ? inlet_fuzz::WriteScratchFile("method.hplc", input.substr(split + kHplcSeparator.size()))
          : std::string();

  const bool wellFormed = inlet_fuzz::ParseBytesWithExpat(methodText, nullptr).has_value();
  for (int kind = 0; kind < 5; ++kind) {
    auto method = MakeMethod(kind);
    method->Load(methodPath);
    const float runTime = method->GetMethodRunTime();
    if (withHplc) {
      try {
        method->ImportHplcMethod(hplcPath);
      } catch (const platform::FileException&) {
        // Documented for a malformed HPLC file; the control reports it.
      }
    }
    method->SetMethodRunTime(runTime + 1.0f);
    std::u16string xml;
    // Nothing loaded, or an empty document: there is no text to read back.
    if (method->GetMethodXml(xml) == 0 || xml.empty()) continue;
    std::string error;
    inlet_fuzz::Check(
        !wellFormed || inlet_fuzz::ParseWithExpat(xml, &error).has_value(),
        "expat refuses the method's text (" + error + "): " + inlet_fuzz::Printable(xml));
    inlet_fuzz::Check(Reloaded(kind, xml) == xml,
                      "the method's text loads back differently: " + inlet_fuzz::Printable(xml));
  }
  return 0;
}
