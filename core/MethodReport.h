#pragma once
// What the controls share around a method: which import of an HPLC method file the host asks for,
// and the lines of a component's method report as they go into the experiment record.

#include <exception>
#include <string>
#include <vector>

class CGenericExpRecord;
class CInletEventLogger;
struct IInstrument;

// Reads shared status integers 74 and 75 (which import operation takes the HPLC method file)
// into the caller's values. A failed read is repeated; the two share one allowance of ten
// repeats, and each is tried at least once. A value never read stays as it was.
void ReadHplcImportFlags(int& value74, int& value75);

// The lines of a method report for the experiment record: runs of carriage returns and line
// feeds separate them, so empty lines vanish, and a line beginning "<?xml" (any case) is left
// out.
std::vector<std::string> MethodReportLines(const std::u16string& report);

// Shows the user why a method file could not be read (the host's error report): a file error's
// text, "Out of memory." or the exception's text. False for an error of another kind, which the
// caller passes on.
bool ShowMethodReadError(std::exception_ptr error);

// What the user is shown for a method file that loads as no method (missing, unreadable, empty
// or not well-formed). The controls refuse such a load: an instrument set up with nothing must
// not be reported ready for the run.
std::string NoMethodText(const std::string& path);

// Has the component print the method as the experiment record takes it (print type 4, logged as
// the controls log the call) and appends each report line with a line break. A component that
// does not print methods (E_NOTIMPL) gets `notImplemented` appended instead; any other failure,
// or no component, adds nothing.
void AppendMethodReport(CGenericExpRecord& record, CInletEventLogger& logger,
                        IInstrument* instrument, const std::u16string& methodXml,
                        const std::string& notImplemented);
