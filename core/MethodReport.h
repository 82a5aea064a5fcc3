#pragma once
// What the controls share around a method: which import of an HPLC method file the host asks for,
// and the lines of a component's method report as they go into the experiment record.

#include <string>
#include <vector>

// Reads shared status integers 74 and 75 (which import operation takes the HPLC method file)
// into the caller's values. A failed read is repeated; the two share one allowance of ten
// repeats, and each is tried at least once. A value never read stays as it was.
void ReadHplcImportFlags(int& value74, int& value75);

// The lines of a method report for the experiment record: runs of carriage returns and line
// feeds separate them, so empty lines vanish, and a line beginning "<?xml" (any case) is left
// out.
std::vector<std::string> MethodReportLines(const std::u16string& report);
