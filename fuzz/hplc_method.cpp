// The HPLC method file: any file is either read or refused with the documented exception, and
// what is read, written out again, reads back to the same method.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "platform/host/FileException.h"
#include "platform/host/HplcFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = inlet_fuzz::WriteScratchFile(
      "method.hpl", std::string_view(reinterpret_cast<const char*>(data), size));
  CHPLCFile file;
  try {
    file.Read(path);
  } catch (const platform::FileException& e) {
    // A refused file leaves the object as it was.
    inlet_fuzz::Check(file.ToText() == CHPLCFile().ToText(), "a refused file was half read");
    inlet_fuzz::Check(std::string_view(e.what()).find(path) != std::string_view::npos,
                      std::string("the error does not name the file: ") + e.what());
    return 0;
  }
  const std::string text = file.ToText();
  const std::string again = inlet_fuzz::WriteScratchFile("again.hpl", text);
  CHPLCFile reread;
  try {
    reread.Read(again);
  } catch (const platform::FileException& e) {
    inlet_fuzz::Fail(std::string("the reader refuses the writer's text: ") + e.what() + "\n" +
                     text);
  }
  inlet_fuzz::Check(reread.ToText() == text, "the written method reads back differently:\n" + text +
                                                 "\n----\n" + reread.ToText());
  return 0;
}
