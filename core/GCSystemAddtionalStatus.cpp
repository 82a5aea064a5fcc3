/*
 * Copies, merges and compares the GC's extra figures, and turns the record into a 36-byte message
 * and back. SerializeAdditionalStatus and ParseAdditionalStatus mirror each other: both step
 * through the message one 4-byte word at a time in the order of Fields, so a change to one needs
 * the same change in the other. PutWord and GetWord fix the byte order, which keeps the message
 * independent of the machine.
 */
#include "core/GCSystemAddtionalStatus.h"

#include <bit>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace {

using Fields = CGCSystemAddtionalStatus::Fields;

// Eight 4-byte fields in the host's order, without gaps.
static_assert(std::is_standard_layout_v<Fields>);
static_assert(std::is_trivially_copyable_v<Fields>);
static_assert(sizeof(float) == 4 && sizeof(std::int32_t) == 4);
static_assert(offsetof(Fields, prepRun) == 0);
static_assert(offsetof(Fields, pressure1) == 4);
static_assert(offsetof(Fields, pressure2) == 8);
static_assert(offsetof(Fields, flow1) == 12);
static_assert(offsetof(Fields, flow2) == 16);
static_assert(offsetof(Fields, runTime) == 20);
static_assert(offsetof(Fields, cryoTO) == 24);
static_assert(offsetof(Fields, gcOn) == 28);
// Rules out padding after gcOn. These 32 bytes plus the 4-byte type header make the 36 bytes of
// the message.
static_assert(sizeof(Fields) == 32);

static_assert(std::numeric_limits<float>::is_iec559, "the host's figures are IEEE-754 binary32");

// Little-endian, byte by byte, whatever the machine's own order.
void PutWord(std::byte* at, std::uint32_t word) {
  // The lowest byte goes first: the type word 0x53414347 is stored as 47 43 41 53.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::byte>((word >> (8 * i)) & 0xFFu);
}
std::uint32_t GetWord(const std::byte* at) {
  std::uint32_t word = 0;
  // Each byte is widened to 32 unsigned bits before the shift, so a top byte of 0x80 or more does
  // not overflow a signed int.
  for (int i = 0; i < 4; ++i) word |= std::to_integer<std::uint32_t>(at[i]) << (8 * i);
  return word;
}

std::int32_t Either(std::int32_t mine, std::int32_t theirs) {
  // Normalises as it merges: 5 and 0 give 1, not 5.
  return (mine != 0 || theirs != 0) ? 1 : 0;
}

}  // namespace

CGCSystemAddtionalStatus::CGCSystemAddtionalStatus() : fields_{} {}

CGCSystemAddtionalStatus::CGCSystemAddtionalStatus(const CGCSystemAddtionalStatus& other)
    : CObject(other), fields_(other.fields_) {}

CGCSystemAddtionalStatus& CGCSystemAddtionalStatus::operator=(
    const CGCSystemAddtionalStatus& other) {
  fields_ = other.fields_;
  return *this;
}

CGCSystemAddtionalStatus::~CGCSystemAddtionalStatus() = default;

CGCSystemAddtionalStatus& CGCSystemAddtionalStatus::operator|=(
    const CGCSystemAddtionalStatus& other) {
  fields_.prepRun = Either(fields_.prepRun, other.fields_.prepRun);
  fields_.gcOn = Either(fields_.gcOn, other.fields_.gcOn);
  return *this;
}

int CGCSystemAddtionalStatus::operator==(const CGCSystemAddtionalStatus& other) const {
  const Fields& a = fields_;
  const Fields& b = other.fields_;
  // These are float comparisons, not byte comparisons: 0.0 equals -0.0, and a record holding a NaN
  // is unequal even to itself.
  return (a.prepRun == b.prepRun && a.gcOn == b.gcOn && a.pressure1 == b.pressure1 &&
          a.pressure2 == b.pressure2 && a.flow1 == b.flow1 && a.flow2 == b.flow2 &&
          a.cryoTO == b.cryoTO && a.runTime == b.runTime)
             ? 1
             : 0;
}

std::array<std::byte, kGCSystemAdditionalStatusBytes> SerializeAdditionalStatus(
    const CGCSystemAddtionalStatus& status) {
  std::array<std::byte, kGCSystemAdditionalStatusBytes> bytes{};
  std::byte* at = bytes.data();
  // Each call advances the cursor, so the order of the calls below is the message layout. The nine
  // calls fill the array exactly; a tenth would write past its end.
  const auto put = [&at](std::uint32_t word) {
    PutWord(at, word);
    at += 4;
  };
  put(kGCSystemAdditionalStatusType);
  put(static_cast<std::uint32_t>(status.GetPrepRun()));
  // The bit pattern is sent, not a converted number: 1.0f travels as 0x3F800000, that is 00 00 80
  // 3F.
  put(std::bit_cast<std::uint32_t>(status.GetPressure1()));
  put(std::bit_cast<std::uint32_t>(status.GetPressure2()));
  put(std::bit_cast<std::uint32_t>(status.GetFlow1()));
  put(std::bit_cast<std::uint32_t>(status.GetFlow2()));
  put(std::bit_cast<std::uint32_t>(status.GetRunTime()));
  put(std::bit_cast<std::uint32_t>(status.GetCryoTO()));
  put(static_cast<std::uint32_t>(status.GetGCOn()));
  return bytes;
}

bool ParseAdditionalStatus(const std::byte* data, std::size_t length,
                           CGCSystemAddtionalStatus* out) {
  // The exact length is checked before anything is read, which keeps the header and the eight
  // field reads inside data.
  if (!data || !out || length != kGCSystemAdditionalStatusBytes) return false;
  if (GetWord(data) != kGCSystemAdditionalStatusType) return false;
  const std::byte* at = data + 4;
  const auto get = [&at] {
    const std::uint32_t word = GetWord(at);
    at += 4;
    return word;
  };
  CGCSystemAddtionalStatus status;
  // One get per statement keeps the reads in order; as arguments of a single call they could be
  // evaluated in another order.
  status.GetPrepRun() = static_cast<std::int32_t>(get());
  status.GetPressure1() = std::bit_cast<float>(get());
  status.GetPressure2() = std::bit_cast<float>(get());
  status.GetFlow1() = std::bit_cast<float>(get());
  status.GetFlow2() = std::bit_cast<float>(get());
  status.GetRunTime() = std::bit_cast<float>(get());
  status.GetCryoTO() = std::bit_cast<float>(get());
  status.GetGCOn() = static_cast<std::int32_t>(get());
  *out = status;
  return true;
}
