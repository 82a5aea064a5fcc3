// The registry-export reader: any text is either read or refused with the documented error, and
// what is read, written out again, reads back to the same text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::registry::Tree tree;
  try {
    tree = platform::registry::ParseRegistryText(text, "fuzz.reg");
  } catch (const platform::RegistryFileError& e) {
    inlet_fuzz::Check(std::string_view(e.what()).starts_with("fuzz.reg:"),
                      std::string("the error does not name the file: ") + e.what());
    return 0;
  }
  const std::string formatted = platform::registry::FormatRegistryText(tree);
  std::string again;
  try {
    again = platform::registry::FormatRegistryText(
        platform::registry::ParseRegistryText(formatted, "formatted.reg"));
  } catch (const platform::RegistryFileError& e) {
    inlet_fuzz::Fail(std::string("the reader refuses the writer's text: ") + e.what() + "\n" +
                     formatted);
  }
  inlet_fuzz::Check(again == formatted,
                    "the written text reads back differently:\n" + formatted + "\n----\n" + again);
  return 0;
}
