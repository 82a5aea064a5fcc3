#pragma once
// What the driver can tell about a method file before a run: the controls read a method file
// as an XML document and send its text to the instrument, which refuses anything else only when
// the run is already under way, with no file name in its error; and it may take a document
// meant for another kind of instrument without a word, running on its own defaults.
//
// A method is told to be of a device's kind by its document element (docs/inlet-run.md):
// - a pump's is named like the pump's label, where the pump control writes an HPLC method's
//   gradient table;
// - an autosampler's, a detector's and a GC's is named like the instrument's label, or by one of
//   the kind's names: `Autosampler`; `Detector`, the InstrumentType (`UV`, `PDA`) or the
//   InstrumentType followed by `Detector`; `GC`. Each of these names may also be followed by
//   `Method` (`FIDMethod`, `GCMethod`). These names are compared without regard to ASCII case;
//   the pump's label is compared exactly, as the control's path is.

#include <string>
#include <vector>

#include "tools/host/Workstation.h"

namespace inlet_run {

// True when `path` holds a well-formed XML document with a document element. False with
// "<path>:<line>:<column>: <what is wrong>" otherwise.
[[nodiscard]] bool CheckMethodDocument(const std::string& path, std::string* problem);

// The document element names a method of the instrument's kind may have, in the order the
// problem text lists them.
std::vector<std::string> MethodElementNames(const Instrument& instrument);

// True when `path` holds a method document of the instrument's kind. False with
// "<path>: ..." (and line and column for a document that is not well-formed) otherwise.
[[nodiscard]] bool CheckMethodKind(const Instrument& instrument, const std::string& path,
                                   std::string* problem);

}  // namespace inlet_run
