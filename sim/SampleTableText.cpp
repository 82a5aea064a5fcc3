#include "sim/SampleTableText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/text/Text.h"
#include "sim/LcSystemModel.h"
#include "sim/SimulatorSettings.h"

namespace inlet_sim::sample_table {
namespace {

constexpr std::uintmax_t kMaxTableBytes = 4u << 20;

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The whole text as a number; absent when anything else follows it.
std::optional<double> WholeText(const std::string& text) {
  double value = 0;
  const char* const last = text.data() + text.size();
  // from_chars skips no leading space and ignores the locale. "1.5x" converts but stops at the x,
  // so end differs from last and the text is refused.
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string Lower(std::string_view text) {
  std::string lower = TrimmedText(text);
  // tolower is undefined for negative values other than EOF, so bytes above 127 must arrive as
  // unsigned char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool Reader::Read(std::string_view text, std::string* error) {
  error_ = error;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Counted before the line is handled, so messages number from 1, with blank and comment lines
    // included.
    ++number_;
    if (!Line(line)) return false;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // Names are checked only now because a compound may be declared below the vial that uses it.
  // Putting number_ back makes Fail name the content line, not the last line read.
  for (const auto& [line, name] : contentLines_) {
    number_ = line;
    if (!KnowsCompound(name)) return Fail("unknown compound \"" + name + "\"");
  }
  return true;
}

bool Reader::Line(const std::string& raw) {
  const std::string line = raw.substr(0, raw.find('#'));
  const std::vector<std::string> words = Words(line);
  if (words.empty()) return true;
  const std::string keyword = Lower(words[0]);
  if (keyword == "vial") return NewVial(line);
  // The table's own keywords win over a compound of the same name; only an empty result lets the
  // line go on as vial content.
  if (const std::optional<bool> taken = TableLine(keyword, words)) return *taken;
  if (!vial_) return Fail("\"" + words[0] + "\" is no keyword, and no vial was started for it");
  return Content(words);
}

bool Reader::Fail(const std::string& what) {
  *error_ = platform::StrFormat("line %d: %s", number_, what.c_str());
  return false;
}

bool Reader::Number(const std::string& text, const std::string& what, double low, double high,
                    double* out) {
  const std::optional<double> value = WholeText(text);
  if (!value || *value < low || *value > high)
    return Fail(platform::StrFormat("%s must be a number from %g to %g, not \"%s\"", what.c_str(),
                                    low, high, text.c_str()));
  *out = *value;
  return true;
}

bool Reader::AtLeast(const std::string& text, const std::string& what, double low, double* out,
                     bool lowAllowed) {
  const std::optional<double> value = WholeText(text);
  if (!value || *value < low || (!lowAllowed && *value == low))
    return Fail(platform::StrFormat("%s must be a number %s %g, not \"%s\"", what.c_str(),
                                    lowAllowed ? "of at least" : "above", low, text.c_str()));
  *out = *value;
  return true;
}

bool Reader::NewVial(const std::string& line) {
  const std::string trimmed = TrimmedText(line);
  // Skips the four letters of the keyword and keeps the rest of the line, inner spaces included.
  // Lower case makes "1:A,1" and "1:a,1" the same vial.
  const std::string vial = Lower(std::string_view(trimmed).substr(4));
  if (vial.empty()) return Fail("a vial needs its position");
  if (vials_->count(vial)) return Fail("vial \"" + vial + "\" given twice");
  // Creates the entry at once, so a vial without content lines still exists, empty. Later
  // insertions into a std::map do not move it, which keeps vial_ valid.
  vial_ = &(*vials_)[vial];
  return true;
}

bool Reader::Content(const std::vector<std::string>& words) {
  if (words.size() != 2) return Fail("a vial's line is: <compound> <ng per microlitre>");
  VialContent content;
  content.compound = words[0];
  if (!AtLeast(words[1], "the concentration", 0, &content.concentration)) return false;
  contentLines_.emplace_back(number_, words[0]);
  vial_->push_back(std::move(content));
  return true;
}

// An absent result with problem untouched means no table was asked for; with problem set, the
// table was named but could not be used.
std::optional<std::string> ReadTableFile(const SimulatorSettings& key, const char* what,
                                         std::string* path, std::string* problem) {
  const std::optional<std::string> setting = key.Text("SampleTable");
  if (!setting || TrimmedText(*setting).empty()) return std::nullopt;
  const std::filesystem::path file = std::filesystem::absolute(TrimmedText(*setting));
  *path = file.string();
  std::error_code code;
  // The size is tested before the read, so an oversized file is not loaded; the error_code form
  // reports a missing file without throwing.
  const std::uintmax_t size = std::filesystem::file_size(file, code);
  if (code) {
    *problem = std::string(what) + " " + *path + " cannot be read: " + code.message();
    return std::nullopt;
  }
  if (size > kMaxTableBytes) {
    *problem = std::string(what) + " " + *path + " is larger than 4 MB";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    *problem = std::string(what) + " " + *path + " cannot be read";
    return std::nullopt;
  }
  return text;
}

}  // namespace inlet_sim::sample_table
