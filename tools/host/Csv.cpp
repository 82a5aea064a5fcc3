#include "tools/host/Csv.h"

namespace inlet_run {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
  }

  bool Read(std::vector<CsvRecord>* records, CsvError* error) {
    while (pos_ < text_.size()) {
      CsvRecord record;
      record.line = line_;
      bool quotedAny = false;
      for (;;) {
        std::string field;
        bool quoted = false;
        if (!ReadField(&field, &quoted, error)) return false;
        quotedAny = quotedAny || quoted;
        record.fields.push_back(std::move(field));
        if (AtEnd()) break;
        const char c = text_[pos_++];
        if (c == ',') continue;
        ++line_;  // c is the line feed that ends the record
        break;
      }
      const bool blankLine = record.fields.size() == 1 && record.fields[0].empty() && !quotedAny;
      if (!blankLine) records->push_back(std::move(record));
    }
    return true;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
  }

  // At a line end: a line feed, or a carriage return before one (which is consumed here).
  bool AtLineEnd() {
    if (AtEnd()) return false;
    if (text_[pos_] == '\n') return true;
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
      ++pos_;
      return true;
    }
    return false;
  }

  bool AtFieldEnd() { return AtEnd() || text_[pos_] == ',' || AtLineEnd(); }

  // Leaves the position on the comma or line feed after the field, or at the end.
  bool ReadField(std::string* field, bool* quoted, CsvError* error) {
    SkipBlanks();
    if (!AtEnd() && text_[pos_] == '"') {
      *quoted = true;
      return ReadQuoted(field, error);
    }
    const std::size_t start = pos_;
    while (!AtFieldEnd()) {
      if (text_[pos_] == '"') {
        *error = {line_, "a quote inside an unquoted field"};
        return false;
      }
      ++pos_;
    }
    std::size_t end = pos_;
    if (end > start && text_[end - 1] == '\r') --end;  // a lone CR before the end of the text
    while (end > start && IsBlank(text_[end - 1])) --end;
    field->assign(text_.substr(start, end - start));
    return true;
  }

  bool ReadQuoted(std::string* field, CsvError* error) {
    const int startLine = line_;
    ++pos_;  // the opening quote
    for (;;) {
      if (AtEnd()) {
        *error = {startLine, "a quoted field without its closing quote"};
        return false;
      }
      const char c = text_[pos_++];
      if (c == '"') {
        if (!AtEnd() && text_[pos_] == '"') {
          field->push_back('"');
          ++pos_;
          continue;
        }
        break;
      }
      if (c == '\r' && !AtEnd() && text_[pos_] == '\n') continue;  // keep line breaks as LF
      if (c == '\n') ++line_;
      field->push_back(c);
    }
    SkipBlanks();
    if (!AtFieldEnd()) {
      *error = {line_, "text after the closing quote of a field"};
      return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

bool ParseCsv(std::string_view text, std::vector<CsvRecord>* records, CsvError* error) {
  records->clear();
  return CsvReader(text).Read(records, error);
}

}  // namespace inlet_run
