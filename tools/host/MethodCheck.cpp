/*
 * Loads the whole file, has pugixml parse it, and on failure converts the parser's byte offset
 * into a line and column for the message. On success the problem string is left untouched.
 */
#include "tools/host/MethodCheck.h"

#include <pugixml.hpp>

#include <algorithm>

#include "platform/registry/RegistryFile.h"

namespace inlet_run {

bool CheckMethodDocument(const std::string& path, std::string* problem) {
  std::string text;
  bool missing = false;
  std::string reason;
  if (!platform::registry::ReadWholeFile(path, &text, &missing, &reason)) {
    *problem = path + ": " + reason;
    return false;
  }
  pugi::xml_document document;
  const pugi::xml_parse_result result =
      document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  if (result && document.document_element()) return true;
  // Clamped to the text because the iterators below must stay inside it. A parse that succeeded
  // without an element points at the end.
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

}  // namespace inlet_run
