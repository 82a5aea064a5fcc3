#include "tools/host/MethodCheck.h"

#include <pugixml.hpp>

#include <algorithm>

#include "platform/registry/RegistryFile.h"
#include "platform/text/Text.h"

namespace inlet_run {
namespace {

// Reads and parses the file; false with the problem, placed at its line and column.
bool ParseMethodDocument(const std::string& path, pugi::xml_document* document,
                         std::string* problem) {
  std::string text;
  bool missing = false;
  std::string reason;
  if (!platform::registry::ReadWholeFile(path, &text, &missing, &reason)) {
    *problem = path + ": " + reason;
    return false;
  }
  const pugi::xml_parse_result result =
      document->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  if (result && document->document_element()) return true;
  const std::size_t offset =
      result ? text.size()
             : std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0)),
                        text.size());
  const auto begin = text.begin();
  const auto at = begin + static_cast<std::ptrdiff_t>(offset);
  const long line = 1 + std::count(begin, at, '\n');
  const auto lineStart = std::find(std::make_reverse_iterator(at), text.rend(), '\n').base();
  const long column = 1 + (at - lineStart);
  *problem = path + ":" + std::to_string(line) + ":" + std::to_string(column) +
             ": not a method document: " +
             (result ? std::string("no document element") : std::string(result.description()));
  return false;
}

void AddName(std::vector<std::string>* names, const std::string& name) {
  if (name.empty()) return;
  for (const std::string& known : *names)
    if (platform::EqualsNoCase(known, name)) return;
  names->push_back(name);
}

}  // namespace

bool CheckMethodDocument(const std::string& path, std::string* problem) {
  pugi::xml_document document;
  return ParseMethodDocument(path, &document, problem);
}

std::vector<std::string> MethodElementNames(const Instrument& instrument) {
  std::vector<std::string> names;
  // The pump control writes the HPLC method's gradient under /<label>/GradientTable.
  if (instrument.kind == DeviceKind::kPump) {
    AddName(&names, instrument.label);
    return names;
  }
  std::vector<std::string> bases = {instrument.label};
  switch (instrument.kind) {
    case DeviceKind::kAutosampler:
      bases.push_back("Autosampler");
      break;
    case DeviceKind::kDetector:
      bases.push_back("Detector");
      if (!instrument.type.empty()) {
        bases.push_back(instrument.type);
        bases.push_back(instrument.type + "Detector");
      }
      break;
    case DeviceKind::kGcSystem:
      bases.push_back("GC");
      break;
    case DeviceKind::kPump:
    case DeviceKind::kUnknown:
      break;
  }
  for (const std::string& base : bases) AddName(&names, base);
  for (const std::string& base : bases) AddName(&names, base + "Method");
  return names;
}

bool CheckMethodKind(const Instrument& instrument, const std::string& path, std::string* problem) {
  pugi::xml_document document;
  if (!ParseMethodDocument(path, &document, problem)) return false;
  const std::string element = document.document_element().name();
  const std::vector<std::string> names = MethodElementNames(instrument);
  const bool exact = instrument.kind == DeviceKind::kPump;
  for (const std::string& name : names)
    if (exact ? element == name : platform::EqualsNoCase(element, name)) return true;
  std::string accepted;
  for (std::size_t i = 0; i < names.size(); ++i)
    accepted += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + ("<" + names[i] + ">");
  *problem = path + ": not a method for " + instrument.label + " (" +
             DeviceKindName(instrument.kind) + "): its document element is <" + element + ">; " +
             (instrument.kind == DeviceKind::kAutosampler ? "an " : "a ") +
             DeviceKindName(instrument.kind) + " method's is " + accepted;
  if (exact) *problem += " (the pump's label, as written)";
  return false;
}

}  // namespace inlet_run
