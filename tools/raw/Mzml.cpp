#include "tools/raw/Mzml.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/Version.h"
#include "platform/text/Text.h"
#include "tools/raw/Measurement.h"
#include "tools/raw/Output.h"

namespace inlet_raw {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at `i` of a character XML can carry, or 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  // A length of 3 means that the two bytes after `i` are there, so the test below may read them.
  const std::size_t length = platform::Utf8SequenceLength(text, i);
  // U+FFFE and U+FFFF, EF BF BE and EF BF BF, are not XML characters.
  if (length == 3 && static_cast<unsigned char>(text[i]) == 0xEF &&
      static_cast<unsigned char>(text[i + 1]) == 0xBF &&
      (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE)
    return 0;
  return length;
}

// The shortest text that reads back as the same 32-bit float.
std::string FloatText(double value) {
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value)).ptr;
  return std::string(buffer, end);
}

// Where text goes: the document, or a spool that is copied into it later.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Put(std::string_view text) = 0;
};

// The document as it is written: counted, hashed, with the offsets the index needs. Text is
// gathered in a large buffer and hashed and written a buffer at a time.
class Writer : public Sink {
 public:
  static constexpr std::size_t kBuffer = 1 << 18;
  explicit Writer(OutStream* out) : out_(out) { buffer_.reserve(kBuffer + 1024); }
  void Put(std::string_view text) override {
    buffer_.append(text);
    if (buffer_.size() >= kBuffer) Flush();
  }
  // For many pieces at once: append to text(), then call Check().
  std::string& text() { return buffer_; }
  void Check() {
    if (buffer_.size() >= kBuffer) Flush();
  }
  void Flush() {
    sha1_.Add(buffer_);
    out_->Write(buffer_);
    buffer_.clear();
  }
  std::uint64_t Offset() const { return out_->Offset() + buffer_.size(); }
  // No write has failed so far (of what was flushed).
  bool ok() const { return out_->ok(); }
  // The checksum of everything put so far.
  std::string HexDigest() {
    Flush();
    return sha1_.HexDigest();
  }

  void CvParam(std::string_view indent, std::string_view accession, std::string_view name,
               std::string_view value = {}, const char* unitAccession = nullptr,
               const char* unitName = nullptr) {
    std::string& t = buffer_;
    t.append(indent).append("<cvParam cvRef=\"").append(accession.substr(0, 2));
    t.append("\" accession=\"").append(accession).append("\" name=\"").append(name);
    t.append("\" value=\"");
    AppendEscaped(value);
    t.append("\"");
    if (unitAccession) {
      const std::string_view unit(unitAccession);
      t.append(" unitCvRef=\"").append(unit.substr(0, 2)).append("\" unitAccession=\"");
      t.append(unit).append("\" unitName=\"").append(unitName).append("\"");
    }
    t.append("/>\n");
    Check();
  }

  // The opening of a binary array of `count` values of `bits`, up to its <binary>.
  void ArrayOpen(std::string_view indent, std::uint64_t count, int bits, const char* accession,
                 const char* name, const char* unitAccession, const char* unitName) {
    const std::uint64_t bytes = count * static_cast<std::uint64_t>(bits / 8);
    std::string& t = buffer_;
    t.append(indent).append("<binaryDataArray encodedLength=\"");
    AppendNumber(Base64Encoder::EncodedLength(bytes));
    t.append("\">\n");
    char inner[64];
    const std::size_t innerLength = std::min(indent.size(), sizeof inner - 2);
    std::memcpy(inner, indent.data(), innerLength);
    inner[innerLength] = ' ';
    inner[innerLength + 1] = ' ';
    const std::string_view in(inner, innerLength + 2);
    if (bits == 64)
      CvParam(in, "MS:1000523", "64-bit float");
    else
      CvParam(in, "MS:1000521", "32-bit float");
    CvParam(in, "MS:1000576", "no compression");
    CvParam(in, accession, name, "", unitAccession, unitName);
    buffer_.append(in).append("<binary>");
  }
  void ArrayClose(std::string_view indent) {
    buffer_.append("</binary>\n").append(indent).append("</binaryDataArray>\n");
    Check();
  }
  void AppendNumber(std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    buffer_.append(digits, end);
  }
  void AppendEscaped(std::string_view value) {
    // Numbers and the vocabulary's words need no escaping; anything else goes through XmlEscape.
    for (const char c : value) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x80 || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') {
        buffer_.append(XmlEscape(value));
        return;
      }
    }
    buffer_.append(value);
  }

 private:
  OutStream* out_;
  Sha1 sha1_;
  std::string buffer_;
};

// Text kept aside in an unnamed temporary file (so memory does not grow with the run) until it
// is copied into the document: the second array of a chromatogram whose two arrays come from
// one pass over the raw file.
class Spool : public Sink {
 public:
  [[nodiscard]] bool Open(std::string* error) {
    file_.reset(std::tmpfile());
    if (!file_) *error = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return file_ != nullptr;
  }
  void Put(std::string_view text) override {
    if (ok_ && std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size()) ok_ = false;
  }
  // Puts everything kept into `sink` and empties the spool. False when the temporary file
  // failed.
  [[nodiscard]] bool CopyTo(Sink* sink, std::string* error) {
    if (ok_ && std::fflush(file_.get()) == 0) {
      std::rewind(file_.get());
      std::vector<char> piece(1 << 16);
      std::size_t got = 0;
      while ((got = std::fread(piece.data(), 1, piece.size(), file_.get())) > 0)
        sink->Put(std::string_view(piece.data(), got));
      ok_ = !std::ferror(file_.get());
    }
    if (!ok_) {
      *error = "a temporary file could not be written or read back";
      return false;
    }
    // Empty again for the next array.
    std::rewind(file_.get());
    ok_ = ftruncate(fileno(file_.get()), 0) == 0;
    return true;
  }

 private:
  struct Close {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Close> file_;
  bool ok_ = true;
};

// The values of one binary array as little-endian floats of `bits`, base64, put into a sink a
// large piece at a time.
class ArrayData {
 public:
  ArrayData(Sink* sink, int bits) : sink_(sink), bits_(bits) { raw_.reserve(kPiece); }
  void Add(double value) {
    unsigned char le[8];
    if (bits_ == 64) {
      std::uint64_t b = 0;
      std::memcpy(&b, &value, 8);
      for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(b >> (8 * i));
    } else {
      const float f = static_cast<float>(value);
      std::uint32_t b = 0;
      std::memcpy(&b, &f, 4);
      for (int i = 0; i < 4; ++i) le[i] = static_cast<unsigned char>(b >> (8 * i));
    }
    raw_.insert(raw_.end(), le, le + bits_ / 8);
    ++count_;
    if (raw_.size() >= kPiece) Encode();
  }
  void Add(std::span<const float> values) {
    if (bits_ == 32 && std::endian::native == std::endian::little) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
      raw_.insert(raw_.end(), bytes, bytes + values.size() * sizeof(float));
      count_ += values.size();
      if (raw_.size() >= kPiece) Encode();
      return;
    }
    for (const float value : values) Add(value);
  }
  // The rest, with padding.
  void Finish() {
    Encode();
    base64_.Finish(&text_);
    sink_->Put(text_);
    text_.clear();
  }
  std::uint64_t count() const { return count_; }

 private:
  static constexpr std::size_t kPiece = 3 * 8192;
  void Encode() {
    base64_.Add(std::string_view(reinterpret_cast<const char*>(raw_.data()), raw_.size()), &text_);
    raw_.clear();
    sink_->Put(text_);
    text_.clear();
  }
  Sink* sink_;
  int bits_;
  std::vector<unsigned char> raw_;
  std::string text_;
  Base64Encoder base64_;
  std::uint64_t count_ = 0;
};

enum class ChromatogramType { kNone, kAbsorption, kIonCurrent, kRadiation, kPressure, kFlow };

// How a channel goes into mzML: its chromatogram type, its array, and the factor to the unit the
// vocabulary has for it (absorbance unit, pascal, microlitres per minute); the "raw file units"
// parameter keeps the unit the raw file gives.
struct ChannelKind {
  ChromatogramType type = ChromatogramType::kNone;
  // Multiplies each value, never the times.
  double factor = 1;
  const char* arrayAccession = "MS:1000515";
  const char* arrayName = "intensity array";
  const char* unitAccession = nullptr;
  const char* unitName = nullptr;
};

ChannelKind KindOf(const Channel& channel) {
  const Measurement measurement = MeasurementOf(channel);
  switch (measurement.quantity) {
    case Quantity::kAbsorbance:
      return {ChromatogramType::kAbsorption,
              measurement.factor,
              "MS:1000515",
              "intensity array",
              "UO:0000269",
              "absorbance unit"};
    // Intensity arrays have units of counts and absorbance only: a current (an FID's pA) or
    // light scattering units are written as given, with no unit term; "raw file units" names
    // them.
    case Quantity::kIonCurrent:
      return {ChromatogramType::kIonCurrent};
    case Quantity::kLightScattering:
      return {ChromatogramType::kRadiation};
    case Quantity::kPressure:
      return {ChromatogramType::kPressure,
              measurement.factor,
              "MS:1000821",
              "pressure array",
              "UO:0000110",
              "pascal"};
    case Quantity::kFlowRate:
      return {ChromatogramType::kFlow, measurement.factor, "MS:1000820",
              "flow rate array",       "UO:0000271",       "microliters per minute"};
    case Quantity::kOther:
      break;
  }
  return {};
}

// `text` as an XML name (an NCName, as ids are): ASCII letters, digits, '.', '-' and '_' are
// kept, anything else becomes '_', and a name cannot start with a digit, '.' or '-'.
std::string XmlName(const std::string& text) {
  std::string name;
  for (const unsigned char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    name += keep ? static_cast<char>(c) : '_';
  }
  if (name.empty() ||
      !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z') || name[0] == '_'))
    name = "_" + name;
  return name;
}

// A path as a file URI, with the characters a URI cannot hold escaped.
std::string FileUri(const std::string& path) {
  std::string uri = "file://";
  for (const unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    uri += plain ? std::string(1, static_cast<char>(c)) : platform::StrFormat("%%%02X", c);
  }
  return uri;
}

// Used both when points are counted and when they are written. If the two tests differed, the
// arrays would not have their announced length.
bool Usable(double time, double value) {
  return std::isfinite(time) && std::isfinite(value);
}

}  // namespace

std::string XmlEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t length = Utf8Length(text, i);
    // A length of 0 means the byte starts no usable sequence. Other control characters than tab
    // and line breaks cannot stand in XML 1.0, not even as references. Either way one byte is
    // replaced and reading resumes at the next, so two bad bytes give two replacement characters.
    if (length == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
      escaped += kReplacement;
      ++i;
      continue;
    }
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      // Tab and line breaks are written as references because an XML parser turns the plain
      // characters into spaces inside an attribute value.
      case '\t':
        escaped += "&#9;";
        break;
      case '\n':
        escaped += "&#10;";
        break;
      case '\r':
        escaped += "&#13;";
        break;
      // Copies the whole sequence. The first byte of a longer one is above 0x7F, so it cannot
      // match a case above.
      default:
        escaped.append(text.substr(i, length));
    }
    i += length;
  }
  return escaped;
}

namespace {

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two digits of every 12 bits, so a group of three bytes is two look-ups.
struct DigitPairs {
  char pairs[4096][2];
};
constexpr DigitPairs MakeDigitPairs() {
  DigitPairs table{};
  for (int i = 0; i < 4096; ++i) {
    table.pairs[i][0] = kBase64Digits[i >> 6];
    table.pairs[i][1] = kBase64Digits[i & 63];
  }
  return table;
}
constexpr DigitPairs kDigitPairs = MakeDigitPairs();

// Appends the four digits of each of `groups` groups of three bytes at `in`.
void EncodeGroups(const unsigned char* in, std::size_t groups, std::string* out) {
  const std::size_t start = out->size();
  out->resize(start + groups * 4);
  char* o = out->data() + start;
  for (std::size_t g = 0; g < groups; ++g, in += 3, o += 4) {
    const std::uint32_t n = std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
    std::memcpy(o, kDigitPairs.pairs[n >> 12], 2);
    std::memcpy(o + 2, kDigitPairs.pairs[n & 0xFFF], 2);
  }
}

}  // namespace

void Base64Encoder::Add(std::string_view bytes, std::string* out) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  // The carried bytes come first.
  if (carried_ > 0) {
    unsigned char group[3] = {carry_[0], carry_[1], 0};
    int have = carried_;
    while (have < 3 && left > 0) {
      group[have++] = *in++;
      --left;
    }
    if (have < 3) {
      carry_[0] = group[0];
      carry_[1] = group[1];
      carried_ = have;
      return;
    }
    EncodeGroups(group, 1, out);
    carried_ = 0;
  }
  const std::size_t groups = left / 3;
  EncodeGroups(in, groups, out);
  in += groups * 3;
  left -= groups * 3;
  carry_[0] = left > 0 ? in[0] : 0;
  carry_[1] = left > 1 ? in[1] : 0;
  carried_ = static_cast<int>(left);
}

void Base64Encoder::Finish(std::string* out) {
  constexpr const char* kDigits = kBase64Digits;
  if (carried_ == 1) {
    const std::uint32_t n = std::uint32_t(carry_[0]) << 16;
    *out += kDigits[(n >> 18) & 63];
    *out += kDigits[(n >> 12) & 63];
    *out += "==";
  } else if (carried_ == 2) {
    const std::uint32_t n = std::uint32_t(carry_[0]) << 16 | std::uint32_t(carry_[1]) << 8;
    *out += kDigits[(n >> 18) & 63];
    *out += kDigits[(n >> 12) & 63];
    *out += kDigits[(n >> 6) & 63];
    *out += '=';
  }
  carried_ = 0;
}

// Keeps the OpenSSL context and frees it through its own deleter.
struct Sha1::Impl {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
  // True while the context can take more bytes; false after any failure and once the digest has
  // been taken.
  bool ok = false;
};

// Creating the context or starting SHA-1 can fail. The constructor does not report it: `ok` stays
// false, Add then does nothing and HexDigest returns an empty text.
Sha1::Sha1() : impl_(std::make_unique<Impl>()) {
  impl_->ok = impl_->context && EVP_DigestInit_ex(impl_->context.get(), EVP_sha1(), nullptr) == 1;
}
// Defined here because destroying Impl needs the complete type.
Sha1::~Sha1() = default;

void Sha1::Add(std::string_view bytes) {
  if (impl_->ok && !bytes.empty())
    impl_->ok = EVP_DigestUpdate(impl_->context.get(), bytes.data(), bytes.size()) == 1;
}

// Returns 40 hex digits, or an empty text after any earlier failure.
std::string Sha1::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!impl_->ok || EVP_DigestFinal_ex(impl_->context.get(), digest, &length) != 1) return "";
  // The context is finished after the final step, so later calls to Add are ignored and a second
  // digest is empty.
  impl_->ok = false;
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += platform::StrFormat("%02x", digest[i]);
  return hex;
}

namespace {

// Writes the document. With `assumed` the counts the elements announce are the raw file's own
// (every scan has a time, every point of a channel that stores a value for each has a usable
// one), which saves a pass over the data; when the data turn out otherwise `*recount` is set,
// and the caller writes again with counts from a first pass.
bool WriteDocument(const RawFile& file, const std::vector<const Function*>& functions,
                   const std::vector<const Channel*>& channels, const MzmlDetails& details,
                   const std::string& path, bool assumed, bool* recount,
                   std::vector<std::string>* notes, std::string* error) {
  const int bits = details.bits == 64 ? 64 : 32;
  // First pass: what each list will hold, for the counts the elements announce.
  struct FunctionCount {
    const Function* function;
    long long scans = 0;  // with a time
  };
  std::vector<FunctionCount> scanCounts;
  long long spectra = 0;
  for (const Function* function : functions) {
    FunctionCount entry{function};
    if (assumed) {
      entry.scans = function->scans;
    } else {
      if (!file.ForEachScan(
              *function,
              [&](const Scan& scan) {
                entry.scans += std::isfinite(scan.time) ? 1 : 0;
                return true;
              },
              error))
        return false;
      if (entry.scans < function->scans)
        notes->push_back(platform::StrFormat("%s: %lld scans without a time left out",
                                             function->name.c_str(),
                                             function->scans - entry.scans));
    }
    spectra += entry.scans;
    scanCounts.push_back(entry);
  }
  struct ChannelCount {
    const Channel* channel;
    ChannelKind kind;
    long long points = 0;
    bool assumed = false;  // the raw file's count, not yet checked
  };
  std::vector<ChannelCount> pointCounts;
  for (const Channel* channel : channels) {
    const ChannelKind kind = KindOf(*channel);
    if (kind.type == ChromatogramType::kNone) {
      notes->push_back(channel->name + " (" + channel->units +
                       "): no mzML chromatogram type for these units; left out");
      continue;
    }
    // Readers whose vocabulary predates the pressure and flow rate chromatograms refuse the
    // whole file for one of them.
    if ((kind.type == ChromatogramType::kPressure || kind.type == ChromatogramType::kFlow) &&
        !details.readbacks) {
      notes->push_back(channel->name + " (" + channel->units +
                       "): left out; --readbacks writes it as a " +
                       (kind.type == ChromatogramType::kPressure ? "pressure" : "flow rate") +
                       " chromatogram, which older mzML readers refuse");
      continue;
    }
    ChannelCount entry{channel, kind};
    if (assumed && channel->values == channel->points) {
      entry.points = channel->values;
      entry.assumed = true;
    } else if (!file.ForEachPoint(
                   *channel,
                   [&](double time, double value) {
                     entry.points += Usable(time, value) ? 1 : 0;
                     return true;
                   },
                   error)) {
      return false;
    }
    pointCounts.push_back(entry);
  }
  const std::size_t chromatograms = scanCounts.size() + pointCounts.size();
  if (spectra == 0 && chromatograms == 0) {
    *error = "nothing to write: no spectra and no chromatograms";
    return false;
  }

  OutStream out;
  if (!out.Open(path, error)) return false;
  Writer w(&out);
  const std::string sampleName = details.runId.empty() ? "run" : details.runId;
  // The run's id is an XML name: the sample's name with what a name cannot hold replaced.
  const std::string runId = XmlName(sampleName);
  w.Put(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<indexedmzML xmlns=\"http://psi.hupo.org/ms/mzml\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://psi.hupo.org/ms/mzml "
      "http://psidev.info/files/ms/mzML/xsd/mzML1.1.0_idx.xsd\">\n"
      "  <mzML xmlns=\"http://psi.hupo.org/ms/mzml\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xsi:schemaLocation=\"http://psi.hupo.org/ms/mzml "
      "http://psidev.info/files/ms/mzML/xsd/mzML1.1.0.xsd\" id=\"" +
      XmlEscape(runId) +
      "\" version=\"1.1.0\">\n"
      "    <cvList count=\"2\">\n"
      "      <cv id=\"MS\" fullName=\"Proteomics Standards Initiative Mass Spectrometry "
      "Ontology\" version=\"4.1.28\" "
      "URI=\"http://psidev.cvs.sourceforge.net/*checkout*/psidev/psi/psi-ms/mzML/"
      "controlledVocabulary/psi-ms.obo\"/>\n"
      "      <cv id=\"UO\" fullName=\"Unit Ontology\" version=\"releases/2020-03-10\" "
      "URI=\"http://obo.cvs.sourceforge.net/*checkout*/obo/obo/ontology/phenotype/unit.obo\"/>\n"
      "    </cvList>\n"
      "    <fileDescription>\n"
      "      <fileContent>\n");
  // What the file holds, in the vocabulary's terms for data file content (pressure and flow
  // rate chromatograms have none).
  bool absorption = !scanCounts.empty(), ionCurrent = false, radiation = false;
  for (const ChannelCount& entry : pointCounts) {
    absorption = absorption || entry.kind.type == ChromatogramType::kAbsorption;
    ionCurrent = ionCurrent || entry.kind.type == ChromatogramType::kIonCurrent;
    radiation = radiation || entry.kind.type == ChromatogramType::kRadiation;
  }
  if (spectra > 0) w.CvParam("        ", "MS:1000806", "absorption spectrum");
  if (absorption) w.CvParam("        ", "MS:1000812", "absorption chromatogram");
  if (ionCurrent) w.CvParam("        ", "MS:1000810", "ion current chromatogram");
  if (radiation) w.CvParam("        ", "MS:1000811", "electromagnetic radiation chromatogram");
  w.Put("      </fileContent>\n");
  w.Put("    </fileDescription>\n");
  // The sample as the run recorded it.
  const FileFacts& facts = file.facts();
  w.Put("    <sampleList count=\"1\">\n      <sample id=\"sample_1\" name=\"" +
        XmlEscape(sampleName) + "\">\n");
  w.CvParam("        ", "MS:1000002", "sample name", sampleName);
  if (const std::string id = facts.SampleDetail("sample_id"); !id.empty())
    w.CvParam("        ", "MS:1000001", "sample number", id);
  if (const std::optional<double> volume = InjectionVolume(facts))
    w.CvParam("        ", "MS:1000005", "sample volume",
              platform::StrFormat("%g", *volume / 1000.0), "UO:0000098", "milliliter");
  for (const auto& [key, value] : facts.sample) {
    if (key == "name" || key == "sample_id" || key == "injection_volume_ul" || value.empty())
      continue;
    w.Put("        <userParam name=\"" + XmlEscape(key) + "\" value=\"" + XmlEscape(value) +
          "\" type=\"xsd:string\"/>\n");
  }
  w.Put(
      "      </sample>\n    </sampleList>\n"
      "    <softwareList count=\"1\">\n"
      "      <software id=\"inlet_raw\" version=\"" +
      XmlEscape(platform::InletVersion()) + "\">\n");
  w.CvParam("        ", "MS:1000799", "custom unreleased software tool", "inlet-raw");
  w.Put(
      "      </software>\n"
      "    </softwareList>\n"
      "    <instrumentConfigurationList count=\"1\">\n"
      "      <instrumentConfiguration id=\"IC1\">\n");
  w.CvParam("        ", "MS:1000031", "instrument model");
  w.Put(
      "      </instrumentConfiguration>\n"
      "    </instrumentConfigurationList>\n"
      "    <dataProcessingList count=\"1\">\n"
      "      <dataProcessing id=\"inlet_raw_export\">\n"
      "        <processingMethod order=\"0\" softwareRef=\"inlet_raw\">\n");
  w.CvParam("          ", "MS:1000544", "Conversion to mzML");
  // The raw file converted. A source file list must name the file's format, for which the
  // vocabulary has no term, so the file is named here.
  const std::filesystem::path source = std::filesystem::absolute(details.sourcePath);
  w.Put("          <userParam name=\"source file\" value=\"" + XmlEscape(FileUri(source.string())) +
        "\" type=\"xsd:anyURI\"/>\n");
  w.Put("          <userParam name=\"source file format\" value=\"" +
        XmlEscape(file.facts().format) + "\" type=\"xsd:string\"/>\n");
  w.Put(
      "        </processingMethod>\n"
      "      </dataProcessing>\n"
      "    </dataProcessingList>\n");
  std::string started = file.facts().created;
  // xs:dateTime takes the fraction and the Z as they are.
  w.Put("    <run id=\"" + XmlEscape(runId) +
        "\" defaultInstrumentConfigurationRef=\"IC1\" sampleRef=\"sample_1\"" +
        (started.empty() ? std::string() : " startTimeStamp=\"" + XmlEscape(started) + "\"") +
        ">\n");

  std::vector<std::pair<std::string, std::uint64_t>> spectrumOffsets;
  std::vector<std::pair<std::string, std::uint64_t>> chromatogramOffsets;
  spectrumOffsets.reserve(static_cast<std::size_t>(spectra));
  // Each function's total absorption (times and sums), kept aside as its spectra are written.
  struct Totals {
    Spool times;
    Spool sums;
    std::uint64_t count = 0;
  };
  std::vector<Totals> totals(scanCounts.size());
  for (Totals& total : totals)
    if (!total.times.Open(error) || !total.sums.Open(error)) return false;
  // Values out of step with the counts announced.
  bool mismatch = false;
  if (spectra > 0) {
    w.Put("      <spectrumList count=\"" + std::to_string(spectra) +
          "\" defaultDataProcessingRef=\"inlet_raw_export\">\n");
    long long index = 0;
    for (std::size_t f = 0; f < scanCounts.size(); ++f) {
      const Function& function = *scanCounts[f].function;
      ArrayData totalTimes(&totals[f].times, bits);
      ArrayData totalSums(&totals[f].sums, bits);
      const std::string functionId = "function=" + std::to_string(function.id) + " scan=";
      constexpr std::string_view in = "          ";
      const bool read = file.ForEachScan(
          function,
          [&](const Scan& scan) {
            if (!std::isfinite(scan.time)) {
              // Announced among the spectra: the counts must be taken first.
              if (assumed) {
                *recount = true;
                return false;
              }
              return true;
            }
            if (index >= spectra) return false;
            std::string id = functionId;
            id += std::to_string(scan.seq + 1);
            spectrumOffsets.emplace_back(id, w.Offset() + 8);  // past the indent
            std::string& t = w.text();
            t.append("        <spectrum index=\"");
            w.AppendNumber(static_cast<std::uint64_t>(index++));
            t.append("\" id=\"").append(id).append("\" defaultArrayLength=\"");
            w.AppendNumber(scan.x.size());
            t.append("\">\n");
            w.CvParam(in, "MS:1000806", "absorption spectrum");
            w.CvParam(in, "MS:1000128", "profile spectrum");
            if (!scan.x.empty()) {
              const auto [low, high] = std::minmax_element(scan.x.begin(), scan.x.end());
              w.CvParam(in, "MS:1000619", "lowest observed wavelength", FloatText(*low),
                        "UO:0000018", "nanometer");
              w.CvParam(in, "MS:1000618", "highest observed wavelength", FloatText(*high),
                        "UO:0000018", "nanometer");
            }
            w.text().append(in).append("<scanList count=\"1\">\n");
            w.CvParam("            ", "MS:1000795", "no combination");
            w.text().append(in).append("  <scan>\n");
            w.CvParam("              ", "MS:1000016", "scan start time", FloatText(scan.time),
                      "UO:0000031", "minute");
            w.text()
                .append(in)
                .append("  </scan>\n")
                .append(in)
                .append("</scanList>\n")
                .append(in)
                .append("<binaryDataArrayList count=\"2\">\n");
            constexpr std::string_view inner = "            ";
            w.ArrayOpen(inner, scan.x.size(), bits, "MS:1000617", "wavelength array", "UO:0000018",
                        "nanometer");
            ArrayData x(&w, bits);
            x.Add(scan.x);
            x.Finish();
            w.ArrayClose(inner);
            w.ArrayOpen(inner, scan.y.size(), bits, "MS:1000515", "intensity array", "UO:0000269",
                        "absorbance unit");
            ArrayData y(&w, bits);
            y.Add(scan.y);
            y.Finish();
            w.ArrayClose(inner);
            w.text().append(in).append("</binaryDataArrayList>\n        </spectrum>\n");
            w.Check();
            // The total absorption: each scan's intensities summed.
            double sum = 0;
            for (const float value : scan.y)
              if (std::isfinite(value)) sum += value;
            totalTimes.Add(scan.time);
            totalSums.Add(sum);
            return w.ok();  // a full disk ends the export early
          },
          error);
      if (!read) return false;
      if (*recount) return false;
      // A write that failed stops the scans early: its error is the one to report.
      if (!w.ok()) return out.Close(error);
      totalTimes.Finish();
      totalSums.Finish();
      totals[f].count = totalTimes.count();
      mismatch = mismatch || totals[f].count != static_cast<std::uint64_t>(scanCounts[f].scans);
    }
    if (index != spectra) {
      if (assumed) {
        *recount = true;
        return false;
      }
      *error = path + ": the spectra changed while they were read";
      return false;
    }
    w.Put("      </spectrumList>\n");
  }

  if (chromatograms > 0) {
    w.Put("      <chromatogramList count=\"" + std::to_string(chromatograms) +
          "\" defaultDataProcessingRef=\"inlet_raw_export\">\n");
    std::size_t index = 0;
    constexpr std::string_view in = "          ";
    constexpr std::string_view inner = "            ";
    const auto open = [&](const std::string& id, long long length) {
      chromatogramOffsets.emplace_back(id, w.Offset() + 8);
      w.Put("        <chromatogram index=\"" + std::to_string(index++) + "\" id=\"" +
            XmlEscape(id) + "\" defaultArrayLength=\"" + std::to_string(length) + "\">\n");
    };
    for (std::size_t f = 0; f < scanCounts.size(); ++f) {
      const FunctionCount& entry = scanCounts[f];
      const Function& function = *entry.function;
      open("TAC " + function.name, entry.scans);
      w.CvParam(in, "MS:1000812", "absorption chromatogram");
      if (function.maxWavelength > 0) {
        w.CvParam(in, "MS:1000619", "lowest observed wavelength",
                  FloatText(float(function.minWavelength)), "UO:0000018", "nanometer");
        w.CvParam(in, "MS:1000618", "highest observed wavelength",
                  FloatText(float(function.maxWavelength)), "UO:0000018", "nanometer");
      }
      w.Put(std::string(in) + "<binaryDataArrayList count=\"2\">\n");
      w.ArrayOpen(inner, static_cast<std::uint64_t>(entry.scans), bits, "MS:1000595", "time array",
                  "UO:0000031", "minute");
      if (!totals[f].times.CopyTo(&w, error)) return false;
      w.ArrayClose(inner);
      w.ArrayOpen(inner, static_cast<std::uint64_t>(entry.scans), bits, "MS:1000515",
                  "intensity array", "UO:0000269", "absorbance unit");
      if (!totals[f].sums.CopyTo(&w, error)) return false;
      w.ArrayClose(inner);
      w.Put(std::string(in) + "</binaryDataArrayList>\n        </chromatogram>\n");
    }
    // One pass over each channel's points: the times go into the document, the values aside
    // until the times are complete.
    Spool values;
    if (!pointCounts.empty() && !values.Open(error)) return false;
    for (const ChannelCount& entry : pointCounts) {
      const Channel& channel = *entry.channel;
      open(channel.name, entry.points);
      switch (entry.kind.type) {
        case ChromatogramType::kAbsorption:
          w.CvParam(in, "MS:1000812", "absorption chromatogram");
          if (const std::optional<double> nm = WavelengthOf(channel)) {
            w.CvParam(in, "MS:1000619", "lowest observed wavelength", FloatText(float(*nm)),
                      "UO:0000018", "nanometer");
            w.CvParam(in, "MS:1000618", "highest observed wavelength", FloatText(float(*nm)),
                      "UO:0000018", "nanometer");
          }
          break;
        case ChromatogramType::kIonCurrent:
          w.CvParam(in, "MS:1000810", "ion current chromatogram");
          break;
        case ChromatogramType::kRadiation:
          w.CvParam(in, "MS:1000811", "electromagnetic radiation chromatogram");
          break;
        case ChromatogramType::kPressure:
          w.CvParam(in, "MS:1003019", "pressure chromatogram");
          break;
        case ChromatogramType::kFlow:
          w.CvParam(in, "MS:1003020", "flow rate chromatogram");
          break;
        case ChromatogramType::kNone:
          break;
      }
      // The units the raw file gives the channel.
      w.Put(std::string(in) + "<userParam name=\"raw file units\" value=\"" +
            XmlEscape(channel.units) + "\" type=\"xsd:string\"/>\n");
      w.Put(std::string(in) + "<binaryDataArrayList count=\"2\">\n");
      const auto count = static_cast<std::uint64_t>(entry.points);
      w.ArrayOpen(inner, count, bits, "MS:1000595", "time array", "UO:0000031", "minute");
      ArrayData times(&w, bits);
      ArrayData scaled(&values, bits);
      const double factor = entry.kind.factor;
      bool unusable = false;
      if (!file.ForEachPoint(
              channel,
              [&](double time, double value) {
                if (!Usable(time, value)) {
                  unusable = true;
                  return true;
                }
                times.Add(time);
                scaled.Add(value * factor);
                return w.ok();
              },
              error))
        return false;
      if (!w.ok()) return out.Close(error);
      // Counted from the raw file's own figures, a point without a time or a value makes the
      // count wrong.
      if (entry.assumed && unusable) {
        *recount = true;
        return false;
      }
      times.Finish();
      scaled.Finish();
      mismatch = mismatch || times.count() != count;
      w.ArrayClose(inner);
      w.ArrayOpen(inner, count, bits, entry.kind.arrayAccession, entry.kind.arrayName,
                  entry.kind.unitAccession, entry.kind.unitName);
      if (!values.CopyTo(&w, error)) return false;
      w.ArrayClose(inner);
      w.Put(std::string(in) + "</binaryDataArrayList>\n        </chromatogram>\n");
    }
    w.Put("      </chromatogramList>\n");
  }
  w.Flush();
  if (!w.ok()) return out.Close(error);
  if (mismatch) {
    if (assumed) {
      *recount = true;
      return false;
    }
    *error = path + ": the raw file changed while it was read";
    return false;
  }
  w.Put("    </run>\n  </mzML>\n");

  const std::uint64_t indexListOffset = w.Offset() + 2;
  const auto index = [&](const char* name,
                         const std::vector<std::pair<std::string, std::uint64_t>>& offsets) {
    if (offsets.empty()) return;
    w.Put(std::string("    <index name=\"") + name + "\">\n");
    for (const auto& [id, offset] : offsets) {
      std::string& t = w.text();
      t.append("      <offset idRef=\"");
      w.AppendEscaped(id);
      t.append("\">");
      w.AppendNumber(offset);
      t.append("</offset>\n");
      w.Check();
    }
    w.Put("    </index>\n");
  };
  const int indexes = (spectrumOffsets.empty() ? 0 : 1) + (chromatogramOffsets.empty() ? 0 : 1);
  w.Put("  <indexList count=\"" + std::to_string(indexes) + "\">\n");
  index("spectrum", spectrumOffsets);
  index("chromatogram", chromatogramOffsets);
  w.Put("  </indexList>\n  <indexListOffset>" + std::to_string(indexListOffset) +
        "</indexListOffset>\n  <fileChecksum>");
  // The checksum covers the file up to and including the opening tag of its own element.
  const std::string digest = w.HexDigest();
  if (digest.empty()) {
    *error = "SHA-1 is not available";
    return false;
  }
  out.Write(digest + "</fileChecksum>\n</indexedmzML>\n");
  return out.Close(error);
}

}  // namespace

bool WriteMzml(const RawFile& file, const std::vector<const Function*>& functions,
               const std::vector<const Channel*>& channels, const MzmlDetails& details,
               const std::string& path, std::vector<std::string>* notes, std::string* error) {
  // Most raw files hold a time for every scan and a usable point in every row: then the raw
  // file's own counts are the document's, and the data are read once.
  bool recount = false;
  std::vector<std::string> assumedNotes;
  if (WriteDocument(file, functions, channels, details, path, true, &recount, &assumedNotes,
                    error)) {
    notes->insert(notes->end(), assumedNotes.begin(), assumedNotes.end());
    return true;
  }
  if (!recount) return false;
  recount = false;
  return WriteDocument(file, functions, channels, details, path, false, &recount, notes, error);
}

}  // namespace inlet_raw
