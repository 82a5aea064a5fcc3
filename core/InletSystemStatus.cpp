/*
 * Keeps a device's status in a fixed-size struct whose layout is checked while compiling, so a
 * misplaced field stops the build. Texts pass through ReadText and WriteText, which convert
 * between std::string and the 512-byte buffers; the numbers are reached directly through the
 * accessors. The merge folds a second device into this record field by field, and the comparison
 * answers whether two records show the same values. Both name their fields one by one, so a new
 * field has to be considered in each of them.
 */
#include "core/InletSystemStatus.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace {

using Fields = CInletSystemStatus::Fields;
constexpr std::size_t kText = CInletSystemStatus::kTextSize;

// The host reads the record with its own compiled layout: four flags, four texts, then the
// numbers, each 4 bytes, in this order and without gaps.
static_assert(std::is_standard_layout_v<Fields>);
static_assert(std::is_trivially_copyable_v<Fields>);
static_assert(sizeof(float) == 4 && sizeof(std::int32_t) == 4);
static_assert(sizeof(Fields::notReadyInfo) == 512 && sizeof(Fields::errorInfo) == 512 &&
              sizeof(Fields::statusInfo) == 512 && sizeof(Fields::stopText) == 512);
static_assert(offsetof(Fields, running) == 0);
static_assert(offsetof(Fields, postRunning) == 4);
static_assert(offsetof(Fields, notReady) == 8);
static_assert(offsetof(Fields, error) == 12);
static_assert(offsetof(Fields, notReadyInfo) == 16);
// With 512-byte texts, errorInfo starts at 528, statusInfo at 1040, stopText at 1552, and the
// numbers begin with time at 2064.
static_assert(offsetof(Fields, errorInfo) == 16 + kText);
static_assert(offsetof(Fields, statusInfo) == 16 + 2 * kText);
static_assert(offsetof(Fields, stopText) == 16 + 3 * kText);
static_assert(offsetof(Fields, time) == 16 + 4 * kText);
// From here each offset is tied to the field before it, so an inserted, swapped or widened field
// fails at the place where the order breaks.
static_assert(offsetof(Fields, washOn) == offsetof(Fields, time) + 4);
static_assert(offsetof(Fields, injecting) == offsetof(Fields, washOn) + 4);
static_assert(offsetof(Fields, sampleTemperature) == offsetof(Fields, injecting) + 4);
static_assert(offsetof(Fields, flow) == offsetof(Fields, sampleTemperature) + 4);
static_assert(offsetof(Fields, percentA) == offsetof(Fields, flow) + 4);
static_assert(offsetof(Fields, percentB) == offsetof(Fields, percentA) + 4);
static_assert(offsetof(Fields, percentC) == offsetof(Fields, percentB) + 4);
static_assert(offsetof(Fields, percentD) == offsetof(Fields, percentC) + 4);
static_assert(offsetof(Fields, highPressure) == offsetof(Fields, percentD) + 4);
static_assert(offsetof(Fields, lowPressure) == offsetof(Fields, highPressure) + 4);
static_assert(offsetof(Fields, pumpOn) == offsetof(Fields, lowPressure) + 4);
static_assert(offsetof(Fields, lamp) == offsetof(Fields, pumpOn) + 4);
static_assert(offsetof(Fields, dadScan) == offsetof(Fields, lamp) + 4);
static_assert(offsetof(Fields, dadAcquiring) == offsetof(Fields, dadScan) + 4);
static_assert(offsetof(Fields, temperatureLeft) == offsetof(Fields, dadAcquiring) + 4);
static_assert(offsetof(Fields, temperatureRight) == offsetof(Fields, temperatureLeft) + 4);
// No padding follows the last number: 2064 bytes up to time plus 17 numbers of 4 bytes make 2132.
static_assert(sizeof(Fields) == offsetof(Fields, temperatureRight) + 4);

std::string ReadText(const char (&buffer)[kText]) {
  // Bounded so a buffer the host filled without a terminator cannot be read past its end.
  return std::string(buffer, std::find(buffer, buffer + kText, '\0'));
}

void WriteText(char (&buffer)[kText], const std::string& text) {
  // Clearing the whole buffer first supplies the terminator and removes the tail of a longer
  // earlier text, which would otherwise remain in the bytes that Raw() exposes.
  std::memset(buffer, 0, kText);
  // At most 511 bytes are copied, so the last byte stays NUL: a 600-character text keeps its first
  // 511. A NUL inside the text is copied too, but ReadText stops there.
  std::memcpy(buffer, text.data(), std::min(text.size(), kText - 1));
}

std::int32_t Either(std::int32_t mine, std::int32_t theirs) {
  // Any nonzero value counts as set and the result is always 0 or 1, so merging 0 with 4 gives 1.
  return (mine != 0 || theirs != 0) ? 1 : 0;
}

bool SameText(const char (&a)[kText], const char (&b)[kText]) {
  // Stops at the first NUL both texts share, or after 512 bytes when there is none, so leftover
  // bytes behind a terminator do not make two texts differ.
  return std::strncmp(a, b, kText) == 0;
}

}  // namespace

CInletSystemStatus::CInletSystemStatus() : fields_{} {
  // Everything else starts at zero, so the four percentages of a fresh record already add up to
  // 100.
  fields_.percentA = 100.0f;
}

// The record is trivially copyable without padding, so copying the whole struct copies every
// text buffer byte for byte, and stays correct when a record is assigned to itself.
CInletSystemStatus::CInletSystemStatus(const CInletSystemStatus& other)
    : CObject(other), fields_(other.fields_) {}

CInletSystemStatus& CInletSystemStatus::operator=(const CInletSystemStatus& other) {
  fields_ = other.fields_;
  return *this;
}

CInletSystemStatus::~CInletSystemStatus() = default;

std::string CInletSystemStatus::GetNotReadyInfo() const {
  return ReadText(fields_.notReadyInfo);
}
std::string CInletSystemStatus::GetErrorInfo() const {
  return ReadText(fields_.errorInfo);
}
std::string CInletSystemStatus::GetStatusInfo() const {
  return ReadText(fields_.statusInfo);
}
std::string CInletSystemStatus::GetStopText() const {
  return ReadText(fields_.stopText);
}

void CInletSystemStatus::SetNotReadyInfo(const std::string& text) {
  WriteText(fields_.notReadyInfo, text);
}
void CInletSystemStatus::SetErrorInfo(const std::string& text) {
  WriteText(fields_.errorInfo, text);
}
void CInletSystemStatus::SetStatusInfo(const std::string& text) {
  WriteText(fields_.statusInfo, text);
}
void CInletSystemStatus::SetStopText(const std::string& text) {
  WriteText(fields_.stopText, text);
}

CInletSystemStatus& CInletSystemStatus::operator|=(const CInletSystemStatus& other) {
  const Fields& o = other.fields_;
  // Only the flags listed here are or-ed. The texts are not merged, so after a merge they still
  // describe this record's device alone, even where a flag came from the other one.
  fields_.dadAcquiring = Either(fields_.dadAcquiring, o.dadAcquiring);
  fields_.injecting = Either(fields_.injecting, o.injecting);
  fields_.lamp = Either(fields_.lamp, o.lamp);
  fields_.notReady = Either(fields_.notReady, o.notReady);
  fields_.postRunning = Either(fields_.postRunning, o.postRunning);
  fields_.pumpOn = Either(fields_.pumpOn, o.pumpOn);
  fields_.running = Either(fields_.running, o.running);
  fields_.washOn = Either(fields_.washOn, o.washOn);

  // A device without an error clears the merged error; otherwise 1 outranks -1, and any other
  // pair of codes keeps this record's code.
  std::int32_t& error = fields_.error;
  // The test for 0 has to come first: 1 merged with 0 gives 0, while 1 with -1 gives 1 and 5 with
  // -1 gives -1. For two other codes the order of merging matters, as 2 merged with 3 stays 2.
  if (error == 0 || o.error == 0) {
    error = 0;
  } else if (error == 1 || o.error == 1) {
    error = 1;
  } else if (error == -1 || o.error == -1) {
    error = -1;
  }
  return *this;
}

int CInletSystemStatus::operator==(const CInletSystemStatus& other) const {
  const Fields& a = fields_;
  const Fields& b = other.fields_;
  // The time takes part, so two records that agree in everything but their time are unequal.
  if (a.running != b.running || a.postRunning != b.postRunning || a.notReady != b.notReady ||
      a.error != b.error || a.time != b.time) {
    return 0;
  }
  if (!SameText(a.statusInfo, b.statusInfo) || !SameText(a.notReadyInfo, b.notReadyInfo) ||
      !SameText(a.errorInfo, b.errorInfo) || !SameText(a.stopText, b.stopText)) {
    return 0;
  }
  if (a.injecting != b.injecting || a.washOn != b.washOn || a.lamp != b.lamp ||
      a.dadScan != b.dadScan || a.dadAcquiring != b.dadAcquiring || a.pumpOn != b.pumpOn) {
    return 0;
  }
  // Floats are compared without a tolerance: the smallest change in a reading makes the records
  // differ, and a NaN makes a record unequal to itself.
  if (a.percentA != b.percentA || a.percentB != b.percentB || a.percentC != b.percentC ||
      a.percentD != b.percentD || a.highPressure != b.highPressure || a.flow != b.flow ||
      a.lowPressure != b.lowPressure || a.temperatureLeft != b.temperatureLeft ||
      a.temperatureRight != b.temperatureRight || a.sampleTemperature != b.sampleTemperature) {
    return 0;
  }
  return 1;
}
