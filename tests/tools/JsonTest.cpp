/*
 * Pins the exact bytes of the JSON output, first for single strings and then for whole documents.
 * A table of strings goes through JsonQuote, one test per row, covering escapes, valid UTF-8 and
 * malformed bytes. The writer tests build a document call by call and compare Text() with the full
 * expected text, so commas, line breaks and indentation must come from the writer's own state.
 */
#include "tools/host/Json.h"

#include <gtest/gtest.h>

#include <cmath>

namespace inlet_run {
namespace {

struct QuoteCase {
  const char* name;
  std::string text;
  std::string json;

  // GoogleTest finds this by argument-dependent lookup, so a failing case shows its name instead
  // of a dump of the struct.
  friend void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }
};

class JsonQuoting : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(JsonQuoting, EscapesToValidJson) {
  EXPECT_EQ(JsonQuote(GetParam().text), GetParam().json);
}

// Malformed UTF-8 costs one U+FFFD per rejected byte: ED A0 80 gives three, F4 90 80 80 gives
// four. The explicit length 4 keeps the zero byte inside the string, and "a\xFF" is split from "b"
// because a hex escape would swallow the b as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonQuoting,
    ::testing::Values(
        QuoteCase{"Plain", "LC Pump", "\"LC Pump\""}, QuoteCase{"Empty", "", "\"\""},
        QuoteCase{"QuoteAndBackslash", "C:\\Data\\\"x\"", "\"C:\\\\Data\\\\\\\"x\\\"\""},
        QuoteCase{"ShortEscapes", "a\nb\tc\rd\be\ff", "\"a\\nb\\tc\\rd\\be\\ff\""},
        QuoteCase{"OtherControls", std::string("\x01\x1f\0z", 4), "\"\\u0001\\u001f\\u0000z\""},
        QuoteCase{"DeleteIsKept", "\x7f", "\"\x7f\""},
        QuoteCase{"Utf8Kept", "5 \xC2\xB5L \xE2\x86\x92 \xF0\x9F\x98\x80",
                  "\"5 \xC2\xB5L \xE2\x86\x92 \xF0\x9F\x98\x80\""},
        QuoteCase{"StrayByte",
                  "a\xFF"
                  "b",
                  "\"a\xEF\xBF\xBD"
                  "b\""},
        QuoteCase{"TruncatedAtEnd", "a\xC3", "\"a\xEF\xBF\xBD\""},
        QuoteCase{"Overlong", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        QuoteCase{"Surrogate", "\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        QuoteCase{"AboveUnicode", "\xF4\x90\x80\x80",
                  "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JsonWriter, NestsAndIndents) {
  JsonWriter json;
  json.BeginObject();
  json.Key("name");
  json.String("Run\"1\"");
  json.Key("empty");
  json.BeginArray();
  json.EndArray();
  json.Key("list");
  json.BeginArray();
  json.Integer(-3);
  json.BeginObject();
  json.EndObject();
  json.Null();
  json.EndArray();
  json.Key("ok");
  json.Bool(false);
  json.EndObject();
  EXPECT_EQ(json.Text(),
            "{\n"
            "  \"name\": \"Run\\\"1\\\"\",\n"
            "  \"empty\": [],\n"
            "  \"list\": [\n"
            "    -3,\n"
            "    {},\n"
            "    null\n"
            "  ],\n"
            "  \"ok\": false\n"
            "}\n");
}

// JSON has no NaN or infinity, so these become null, for float as well as double.
TEST(JsonWriter, WritesNumbersThatReadBack) {
  JsonWriter json;
  json.BeginArray();
  json.Number(0.4f);  // not 0.4000000059604645
  json.Number(2.5);
  json.Number(1e300);
  json.Number(std::nan(""));
  json.Number(-INFINITY);
  json.Number(static_cast<float>(INFINITY));
  json.EndArray();
  EXPECT_EQ(json.Text(), "[\n  0.4,\n  2.5,\n  1e+300,\n  null,\n  null,\n  null\n]\n");
}

}  // namespace
}  // namespace inlet_run
