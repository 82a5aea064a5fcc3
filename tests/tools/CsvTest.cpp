/*
 * Runs ParseCsv over two tables of named cases. Texts in the first must parse, and their records
 * are compared one by one with the expected start lines and fields. Texts in the second must be
 * refused, and are checked by the error's line and a part of its problem text. Each table feeds
 * one parameterised suite, with the case name as the test name.
 */
#include "tools/host/Csv.h"

#include <gtest/gtest.h>

namespace inlet_run {
namespace {

using Fields = std::vector<std::string>;

struct Row {
  int line;
  Fields fields;
};

struct ParseCase {
  // Becomes part of the test name, so it must be unique within its table and hold no spaces or
  // punctuation.
  const char* name;
  std::string text;
  std::vector<Row> rows;

  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class CsvParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CsvParse, GivesRecordsWithTheirStartLines) {
  const ParseCase& c = GetParam();
  std::vector<CsvRecord> records;
  CsvError error;
  ASSERT_TRUE(ParseCsv(c.text, &records, &error)) << error.line << ": " << error.problem;
  // Fatal, because the loop below indexes the expected rows by the number of parsed records.
  ASSERT_EQ(records.size(), c.rows.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].line, c.rows[i].line) << "record " << i;
    EXPECT_EQ(records[i].fields, c.rows[i].fields) << "record " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvParse,
    ::testing::Values(
        ParseCase{"Plain", "a,b,c\n1,2,3\n", {{1, {"a", "b", "c"}}, {2, {"1", "2", "3"}}}},
        ParseCase{"NoFinalLineBreak", "a,b\n1,2", {{1, {"a", "b"}}, {2, {"1", "2"}}}},
        ParseCase{"CommaInQuotes", "x,\"a, b\",y\n", {{1, {"x", "a, b", "y"}}}},
        ParseCase{
            "DoubledQuotes", "\"He said \"\"hi\"\"\",\"\"\"\"\n", {{1, {"He said \"hi\"", "\""}}}},
        ParseCase{"LineBreakInQuotes",
                  "\"one\r\ntwo\nthree\",z\nnext\n",
                  {{1, {"one\ntwo\nthree", "z"}}, {4, {"next"}}}},
        ParseCase{"CrLf", "a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
        ParseCase{"BlanksAroundFields", " a ,\t\" b \" , c\t\n", {{1, {"a", " b ", "c"}}}},
        ParseCase{"EmptyFields", "a,,\n,\n", {{1, {"a", "", ""}}, {2, {"", ""}}}},
        ParseCase{"BlankLinesSkipped", "a\n\n  \r\n\t\nb\n", {{1, {"a"}}, {5, {"b"}}}},
        ParseCase{"QuotedEmptyFieldIsARecord", "\"\"\n", {{1, {""}}}},
        ParseCase{"ByteOrderMark", "\xEF\xBB\xBFRawFile,Vial\n", {{1, {"RawFile", "Vial"}}}},
        ParseCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  std::string text;
  int line;
  const char* problem;

  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class CsvErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CsvErrors, NameTheLine) {
  const ErrorCase& c = GetParam();
  std::vector<CsvRecord> records;
  CsvError error;
  ASSERT_FALSE(ParseCsv(c.text, &records, &error));
  EXPECT_EQ(error.line, c.line);
  EXPECT_NE(error.problem.find(c.problem), std::string::npos) << error.problem;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvErrors,
    ::testing::Values(
        // An unterminated quote is reported where the field starts, not at the end of the text.
        ErrorCase{"Unterminated", "a,b\nc,\"d\ne\nf\n", 2, "closing quote"},
        ErrorCase{"TextAfterClosingQuote", "a\n\"b\"c,d\n", 2, "after the closing quote"},
        ErrorCase{"QuoteInUnquotedField", "a\nb\nab\"c\n", 3, "quote inside"},
        ErrorCase{"AfterMultiLineField", "\"x\ny\",1\n2\"\n", 3, "quote inside"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inlet_run
