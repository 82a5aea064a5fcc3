#include "tools/raw/Mzml.h"

#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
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

// The document as it is written: counted, hashed, with the offsets the index needs.
class Writer {
 public:
  explicit Writer(OutStream* out) : out_(out) {}
  void Put(std::string_view text) {
    sha1_.Add(text);
    out_->Write(text);
  }
  std::uint64_t Offset() const { return out_->Offset(); }
  Sha1& sha1() { return sha1_; }

  void CvParam(const std::string& indent, const char* accession, const char* name,
               const std::string& value = "", const char* unitAccession = nullptr,
               const char* unitName = nullptr) {
    std::string line = indent + "<cvParam cvRef=\"" +
                       std::string(std::string_view(accession).substr(0, 2)) + "\" accession=\"" +
                       accession + "\" name=\"" + name + "\" value=\"" + XmlEscape(value) + "\"";
    if (unitAccession)
      line += std::string(" unitCvRef=\"") +
              std::string(std::string_view(unitAccession).substr(0, 2)) + "\" unitAccession=\"" +
              unitAccession + "\" unitName=\"" + unitName + "\"";
    Put(line + "/>\n");
  }

  // One binary array: `count` values that `produce` hands to `sink` one at a time, as
  // little-endian floats of `bits`, base64.
  void Array(const std::string& indent, std::uint64_t count, int bits, const char* accession,
             const char* name, const char* unitAccession, const char* unitName,
             const std::function<void(const std::function<void(double)>&)>& produce) {
    const std::uint64_t bytes = count * static_cast<std::uint64_t>(bits / 8);
    Put(indent + "<binaryDataArray encodedLength=\"" +
        std::to_string(Base64Encoder::EncodedLength(bytes)) + "\">\n");
    const std::string inner = indent + "  ";
    if (bits == 64)
      CvParam(inner, "MS:1000523", "64-bit float");
    else
      CvParam(inner, "MS:1000521", "32-bit float");
    CvParam(inner, "MS:1000576", "no compression");
    CvParam(inner, accession, name, "", unitAccession, unitName);
    Put(inner + "<binary>");
    Base64Encoder base64;
    std::string raw;
    std::string text;
    std::uint64_t produced = 0;
    produce([&](double value) {
      unsigned char le[8];
      if (bits == 64) {
        std::uint64_t b = 0;
        std::memcpy(&b, &value, 8);
        for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(b >> (8 * i));
      } else {
        const float f = static_cast<float>(value);
        std::uint32_t b = 0;
        std::memcpy(&b, &f, 4);
        for (int i = 0; i < 4; ++i) le[i] = static_cast<unsigned char>(b >> (8 * i));
      }
      raw.append(reinterpret_cast<const char*>(le), static_cast<std::size_t>(bits / 8));
      ++produced;
      if (raw.size() >= 3 * 4096) {
        base64.Add(raw, &text);
        raw.clear();
        Put(text);
        text.clear();
      }
    });
    base64.Add(raw, &text);
    base64.Finish(&text);
    Put(text);
    Put("</binary>\n" + indent + "</binaryDataArray>\n");
    if (produced != count) mismatch_ = true;
  }
  // An array held fewer or more values than announced: the source changed under the reader.
  bool mismatch() const { return mismatch_; }

 private:
  OutStream* out_;
  Sha1 sha1_;
  bool mismatch_ = false;
};

enum class ChromatogramType { kNone, kAbsorption, kIonCurrent, kRadiation, kPressure, kFlow };

// How a channel goes into mzML: its chromatogram type, its array, and the factor to the unit the
// vocabulary has for it (absorbance unit, pascal, microlitres per minute); the "raw file units"
// parameter keeps the unit the raw file gives.
struct ChannelKind {
  ChromatogramType type = ChromatogramType::kNone;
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
      case '\t':
        escaped += "&#9;";
        break;
      case '\n':
        escaped += "&#10;";
        break;
      case '\r':
        escaped += "&#13;";
        break;
      default:
        escaped.append(text.substr(i, length));
    }
    i += length;
  }
  return escaped;
}

void Base64Encoder::Add(std::string_view bytes, std::string* out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  const auto at = [&](std::size_t k) -> unsigned char {
    // The carried bytes come first.
    return k < static_cast<std::size_t>(carried_)
               ? carry_[k]
               : static_cast<unsigned char>(bytes[k - static_cast<std::size_t>(carried_)]);
  };
  const std::size_t total = bytes.size() + static_cast<std::size_t>(carried_);
  out->reserve(out->size() + total / 3 * 4);
  for (; i + 3 <= total; i += 3) {
    const std::uint32_t n = std::uint32_t(at(i)) << 16 | std::uint32_t(at(i + 1)) << 8 | at(i + 2);
    *out += kDigits[(n >> 18) & 63];
    *out += kDigits[(n >> 12) & 63];
    *out += kDigits[(n >> 6) & 63];
    *out += kDigits[n & 63];
  }
  unsigned char rest[2] = {0, 0};
  const int left = static_cast<int>(total - i);
  for (int k = 0; k < left; ++k) rest[k] = at(i + static_cast<std::size_t>(k));
  carry_[0] = rest[0];
  carry_[1] = rest[1];
  carried_ = left;
}

void Base64Encoder::Finish(std::string* out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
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

struct Sha1::Impl {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
  bool ok = false;
};

Sha1::Sha1() : impl_(std::make_unique<Impl>()) {
  impl_->ok = impl_->context && EVP_DigestInit_ex(impl_->context.get(), EVP_sha1(), nullptr) == 1;
}
Sha1::~Sha1() = default;

void Sha1::Add(std::string_view bytes) {
  if (impl_->ok && !bytes.empty())
    impl_->ok = EVP_DigestUpdate(impl_->context.get(), bytes.data(), bytes.size()) == 1;
}

std::string Sha1::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!impl_->ok || EVP_DigestFinal_ex(impl_->context.get(), digest, &length) != 1) return "";
  impl_->ok = false;
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += platform::StrFormat("%02x", digest[i]);
  return hex;
}

bool WriteMzml(const RawFile& file, const std::vector<const Function*>& functions,
               const std::vector<const Channel*>& channels, const MzmlDetails& details,
               const std::string& path, std::vector<std::string>* notes, std::string* error) {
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
                                           function->name.c_str(), function->scans - entry.scans));
    spectra += entry.scans;
    scanCounts.push_back(entry);
  }
  struct ChannelCount {
    const Channel* channel;
    ChannelKind kind;
    long long points = 0;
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
    if (!file.ForEachPoint(
            *channel,
            [&](double time, double value) {
              entry.points += Usable(time, value) ? 1 : 0;
              return true;
            },
            error))
      return false;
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
  if (spectra > 0) {
    w.Put("      <spectrumList count=\"" + std::to_string(spectra) +
          "\" defaultDataProcessingRef=\"inlet_raw_export\">\n");
    long long index = 0;
    for (const FunctionCount& entry : scanCounts) {
      const Function& function = *entry.function;
      const bool read = file.ForEachScan(
          function,
          [&](const Scan& scan) {
            if (!std::isfinite(scan.time)) return true;
            if (index >= spectra) return false;
            const std::string id =
                "function=" + std::to_string(function.id) + " scan=" + std::to_string(scan.seq + 1);
            spectrumOffsets.emplace_back(id, w.Offset() + 8);  // past the indent
            w.Put("        <spectrum index=\"" + std::to_string(index++) + "\" id=\"" + id +
                  "\" defaultArrayLength=\"" + std::to_string(scan.x.size()) + "\">\n");
            const std::string in = "          ";
            w.CvParam(in, "MS:1000806", "absorption spectrum");
            w.CvParam(in, "MS:1000128", "profile spectrum");
            if (!scan.x.empty()) {
              float low = scan.x[0];
              float high = scan.x[0];
              for (const float x : scan.x) {
                low = std::min(low, x);
                high = std::max(high, x);
              }
              w.CvParam(in, "MS:1000619", "lowest observed wavelength", FloatText(low),
                        "UO:0000018", "nanometer");
              w.CvParam(in, "MS:1000618", "highest observed wavelength", FloatText(high),
                        "UO:0000018", "nanometer");
            }
            w.Put(in + "<scanList count=\"1\">\n");
            w.CvParam(in + "  ", "MS:1000795", "no combination");
            w.Put(in + "  <scan>\n");
            w.CvParam(in + "    ", "MS:1000016", "scan start time", FloatText(scan.time),
                      "UO:0000031", "minute");
            w.Put(in + "  </scan>\n" + in + "</scanList>\n" + in +
                  "<binaryDataArrayList count=\"2\">\n");
            w.Array(in + "  ", scan.x.size(), bits, "MS:1000617", "wavelength array", "UO:0000018",
                    "nanometer", [&](const std::function<void(double)>& sink) {
                      for (const float x : scan.x) sink(x);
                    });
            w.Array(in + "  ", scan.y.size(), bits, "MS:1000515", "intensity array", "UO:0000269",
                    "absorbance unit", [&](const std::function<void(double)>& sink) {
                      for (const float y : scan.y) sink(y);
                    });
            w.Put(in + "</binaryDataArrayList>\n        </spectrum>\n");
            return out.ok();  // a full disk ends the export early
          },
          error);
      if (!read) return false;
      // A write that failed stops the scans early: its error is the one to report.
      if (!out.ok()) return out.Close(error);
    }
    if (index != spectra) {
      *error = path + ": the spectra changed while they were read";
      return false;
    }
    w.Put("      </spectrumList>\n");
  }

  if (chromatograms > 0) {
    w.Put("      <chromatogramList count=\"" + std::to_string(chromatograms) +
          "\" defaultDataProcessingRef=\"inlet_raw_export\">\n");
    std::size_t index = 0;
    const std::string in = "          ";
    const auto open = [&](const std::string& id, long long length) {
      chromatogramOffsets.emplace_back(id, w.Offset() + 8);
      w.Put("        <chromatogram index=\"" + std::to_string(index++) + "\" id=\"" +
            XmlEscape(id) + "\" defaultArrayLength=\"" + std::to_string(length) + "\">\n");
    };
    std::string readError;
    bool readOk = true;
    for (const FunctionCount& entry : scanCounts) {
      const Function& function = *entry.function;
      // The total absorption: each scan's intensities summed.
      open("TAC " + function.name, entry.scans);
      w.CvParam(in, "MS:1000812", "absorption chromatogram");
      if (function.maxWavelength > 0) {
        w.CvParam(in, "MS:1000619", "lowest observed wavelength",
                  FloatText(float(function.minWavelength)), "UO:0000018", "nanometer");
        w.CvParam(in, "MS:1000618", "highest observed wavelength",
                  FloatText(float(function.maxWavelength)), "UO:0000018", "nanometer");
      }
      w.Put(in + "<binaryDataArrayList count=\"2\">\n");
      w.Array(in + "  ", static_cast<std::uint64_t>(entry.scans), bits, "MS:1000595", "time array",
              "UO:0000031", "minute", [&](const std::function<void(double)>& sink) {
                readOk = readOk && file.ForEachScan(
                                       function,
                                       [&](const Scan& scan) {
                                         if (std::isfinite(scan.time)) sink(scan.time);
                                         return true;
                                       },
                                       &readError);
              });
      w.Array(in + "  ", static_cast<std::uint64_t>(entry.scans), bits, "MS:1000515",
              "intensity array", "UO:0000269", "absorbance unit",
              [&](const std::function<void(double)>& sink) {
                readOk = readOk && file.ForEachScan(
                                       function,
                                       [&](const Scan& scan) {
                                         if (!std::isfinite(scan.time)) return true;
                                         double sum = 0;
                                         for (const float y : scan.y)
                                           if (std::isfinite(y)) sum += y;
                                         sink(sum);
                                         return true;
                                       },
                                       &readError);
              });
      w.Put(in + "</binaryDataArrayList>\n        </chromatogram>\n");
    }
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
      w.Put(in + "<userParam name=\"raw file units\" value=\"" + XmlEscape(channel.units) +
            "\" type=\"xsd:string\"/>\n");
      w.Put(in + "<binaryDataArrayList count=\"2\">\n");
      for (const bool times : {true, false}) {
        const double factor = entry.kind.factor;
        w.Array(in + "  ", static_cast<std::uint64_t>(entry.points), bits,
                times ? "MS:1000595" : entry.kind.arrayAccession,
                times ? "time array" : entry.kind.arrayName,
                times ? "UO:0000031" : entry.kind.unitAccession,
                times ? "minute" : entry.kind.unitName,
                [&](const std::function<void(double)>& sink) {
                  readOk = readOk && file.ForEachPoint(
                                         channel,
                                         [&](double time, double value) {
                                           if (Usable(time, value))
                                             sink(times ? time : value * factor);
                                           return true;
                                         },
                                         &readError);
                });
      }
      w.Put(in + "</binaryDataArrayList>\n        </chromatogram>\n");
    }
    if (!out.ok()) return out.Close(error);
    if (!readOk) {
      *error = readError;
      return false;
    }
    w.Put("      </chromatogramList>\n");
  }
  if (!out.ok()) return out.Close(error);
  if (w.mismatch()) {
    *error = path + ": the raw file changed while it was read";
    return false;
  }
  w.Put("    </run>\n  </mzML>\n");

  const std::uint64_t indexListOffset = w.Offset() + 2;
  const auto index = [&](const char* name,
                         const std::vector<std::pair<std::string, std::uint64_t>>& offsets) {
    if (offsets.empty()) return;
    w.Put(std::string("    <index name=\"") + name + "\">\n");
    for (const auto& [id, offset] : offsets)
      w.Put("      <offset idRef=\"" + XmlEscape(id) + "\">" + std::to_string(offset) +
            "</offset>\n");
    w.Put("    </index>\n");
  };
  const int indexes = (spectrumOffsets.empty() ? 0 : 1) + (chromatogramOffsets.empty() ? 0 : 1);
  w.Put("  <indexList count=\"" + std::to_string(indexes) + "\">\n");
  index("spectrum", spectrumOffsets);
  index("chromatogram", chromatogramOffsets);
  w.Put("  </indexList>\n  <indexListOffset>" + std::to_string(indexListOffset) +
        "</indexListOffset>\n  <fileChecksum>");
  // The checksum covers the file up to and including the opening tag of its own element.
  const std::string digest = w.sha1().HexDigest();
  if (digest.empty()) {
    *error = "SHA-1 is not available";
    return false;
  }
  out.Write(digest + "</fileChecksum>\n</indexedmzML>\n");
  return out.Close(error);
}

}  // namespace inlet_raw
