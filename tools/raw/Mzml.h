#pragma once
// The spectra of a raw file as mzML 1.1.0 in an indexedmzML wrapper: one absorption spectrum per
// scan (wavelength and intensity arrays), then the chromatograms (each spectral function's total
// absorption, and the analog channels), written front to back with byte offsets and a SHA-1
// checksum of the file.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/raw/RawFile.h"

namespace inlet_raw {

struct MzmlDetails {
  std::string runId;       // the run's id: the sample name
  int bits = 32;           // 32- or 64-bit float arrays
  std::string sourcePath;  // the raw file
  // Pressure and flow rate chromatograms: readers whose vocabulary predates them refuse the file.
  bool readbacks = false;
};

// Writes the functions and channels to `path` (replaced). Absorbance channels are absorption
// chromatograms, ionisation currents (an FID's pA) ion current chromatograms, light scattering
// electromagnetic radiation chromatograms; pressure (in pascal) and flow rate (in microlitres per
// minute) channels have chromatogram types of their own, written only with `readbacks`; channels
// in other units have none in mzML and are left out. `notes` says what was left out. False with
// the reason.
[[nodiscard]] bool WriteMzml(const RawFile& file, const std::vector<const Function*>& functions,
                             const std::vector<const Channel*>& channels,
                             const MzmlDetails& details, const std::string& path,
                             std::vector<std::string>* notes, std::string* error);

// Text for an XML attribute value or element: the five special characters as entities, the
// control characters XML does not allow and bytes that are not valid UTF-8 as U+FFFD.
std::string XmlEscape(std::string_view text);

// Base64 (RFC 4648, with padding) of `bytes`, in pieces: the same text whichever way the bytes
// are split between calls.
class Base64Encoder {
 public:
  // Appends the text for `bytes` to `out`, keeping up to two bytes for the next call.
  void Add(std::string_view bytes, std::string* out);
  // The rest, with padding.
  void Finish(std::string* out);
  static std::uint64_t EncodedLength(std::uint64_t bytes) { return (bytes + 2) / 3 * 4; }

 private:
  unsigned char carry_[2] = {0, 0};
  int carried_ = 0;
};

// SHA-1 of everything added, as 40 lowercase hexadecimal digits.
class Sha1 {
 public:
  Sha1();
  ~Sha1();
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;
  void Add(std::string_view bytes);
  std::string HexDigest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace inlet_raw
