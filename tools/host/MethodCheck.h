#pragma once
// What the driver can tell about a method file before a run: the controls read a method file
// as an XML document and send its text to the instrument, which refuses anything else only when
// the run is already under way, with no file name in its error.

#include <string>

namespace inlet_run {

// True when `path` holds a well-formed XML document with a document element. False with
// "<path>:<line>:<column>: <what is wrong>" otherwise.
[[nodiscard]] bool CheckMethodDocument(const std::string& path, std::string* problem);

}  // namespace inlet_run
