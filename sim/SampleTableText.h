#pragma once
// The line rules the simulators' sample tables share (docs/simulators.md): "#" starts a comment,
// a line begins with a keyword ("column", "compound <name>", "vial <position>", or one of the
// table's own) followed by "name value" pairs, and the lines after a vial give its contents as
// "<compound> <ng per microlitre>". A table reads its own keywords; the rest is here.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inlet_sim {

class SimulatorSettings;
struct VialContent;

namespace sample_table {

// Trimmed and in lower case: how keywords, property names and vial positions compare.
std::string Lower(std::string_view text);

class Reader {
 public:
  virtual ~Reader() = default;

  // Reads every line, then checks that each vial names known compounds. False with the reason
  // ("line N: ...").
  bool Read(std::string_view text, std::string* error);

 protected:
  explicit Reader(std::map<std::string, std::vector<VialContent>>* vials) : vials_(vials) {}

  // A line whose keyword is not "vial": true or false when the table took it (as read or
  // failed), nothing when the keyword is not the table's.
  virtual std::optional<bool> TableLine(const std::string& keyword,
                                        const std::vector<std::string>& words) = 0;
  virtual bool KnowsCompound(const std::string& name) const = 0;

  bool Fail(const std::string& what);
  // "name value" pairs after the first `skip` words, each handed to `apply` with the name in
  // lower case.
  template <class Apply>
  bool Pairs(const std::vector<std::string>& words, std::size_t skip, Apply&& apply) {
    if ((words.size() - skip) % 2 != 0) return Fail("\"" + words.back() + "\" lacks its value");
    for (std::size_t i = skip; i < words.size(); i += 2)
      if (!apply(Lower(words[i]), words[i + 1])) return false;
    return true;
  }
  // The whole text as a number from `low` to `high`.
  bool Number(const std::string& text, const std::string& what, double low, double high,
              double* out);
  // The whole text as a number of at least `low` (above it, unless `lowAllowed`).
  bool AtLeast(const std::string& text, const std::string& what, double low, double* out,
               bool lowAllowed = true);
  // A compound's line ends the vial before it.
  void EndVial() { vial_ = nullptr; }
  bool InVial() const { return vial_ != nullptr; }

 private:
  bool Line(const std::string& raw);
  bool NewVial(const std::string& line);
  bool Content(const std::vector<std::string>& words);

  std::map<std::string, std::vector<VialContent>>* vials_;
  std::vector<VialContent>* vial_ = nullptr;
  std::vector<std::pair<int, std::string>> contentLines_;
  int number_ = 0;
  std::string* error_ = nullptr;
};

// The text of the table file the setting "SampleTable" names: nothing without the setting; with
// a problem text naming `what` (e.g. "Sample table") when the file cannot be read or exceeds
// 4 MB.
std::optional<std::string> ReadTableFile(const SimulatorSettings& key, const char* what,
                                         std::string* path, std::string* problem);

}  // namespace sample_table
}  // namespace inlet_sim
