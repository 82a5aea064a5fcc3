#pragma once
// Comma-separated text: fields separated by commas, one record per line. A field in double quotes
// may hold commas, line breaks and doubled quotes (""); blanks around a field are dropped, blanks
// inside quotes are kept. Lines that hold nothing but blanks are skipped.

#include <string>
#include <string_view>
#include <vector>

namespace inlet_run {

struct CsvRecord {
  int line = 0;  // where the record starts, counted from 1
  std::vector<std::string> fields;
};

struct CsvError {
  int line = 0;
  std::string problem;
};

// Parses the whole text (a leading UTF-8 byte-order mark is skipped). False with the first
// problem in `error`: an unterminated quoted field, text after a closing quote, or a quote
// inside an unquoted field.
[[nodiscard]] bool ParseCsv(std::string_view text, std::vector<CsvRecord>* records,
                            CsvError* error);

}  // namespace inlet_run
