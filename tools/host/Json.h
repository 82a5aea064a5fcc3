#pragma once
// Just enough JSON to write inlet-run's summary: an escaper and an indenting writer.

#include <string>
#include <string_view>
#include <vector>

namespace inlet_run {

// The text as a JSON string literal, quotes included. Quote, backslash and control characters
// are escaped; a byte sequence that is not UTF-8 becomes U+FFFD, so the result is always valid.
std::string JsonQuote(std::string_view text);

// Writes one JSON value with two-space indentation. Calls must nest properly (a Key before each
// member of an object); the writer does not check.
class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view name);

  void String(std::string_view text);
  // Non-finite numbers are written as null.
  void Number(double value);
  void Number(float value);  // shortest text that reads back as the same float
  void Integer(long long value);
  void Bool(bool value);
  void Null();

  // The text so far; a complete value ends in a line break.
  std::string Text() const;

 private:
  void BeforeValue();
  void Close(char bracket);
  void NewLine();

  std::string out_;
  std::vector<int> counts_;  // members written so far, per open object or array
  bool afterKey_ = false;
};

}  // namespace inlet_run
