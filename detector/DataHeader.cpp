/*
 * Decodes a channel's header packet by walking it once from front to back. Parse reads the common
 * start, then the fields of the type found there, so its statements must keep the packet's field
 * order. A failed read makes the later ones fail too, which lets Parse test once before branching
 * and once at the end. After a -1 the fields may be partly filled.
 */
#include "detector/DataHeader.h"

#include <bit>
#include <cstring>

#include "instrument/InstrumentInterfaces.h"

static_assert(std::endian::native == std::endian::little,
              "packets are little-endian and read in place");

namespace {

// Reads fields in order and never past the end; once a read fails every later one fails too.
class FieldReader {
 public:
  FieldReader(const BYTE* data, std::size_t length) : data_(data), length_(length) {}

  bool Ok() const { return ok_; }

  template <class T>
  T Read() {
    T value{};
    // offset_ stays at or below length_, so the subtraction cannot wrap. With 10 bytes and offset
    // 8, a float needs 4 but finds 2 and fails.
    if (!ok_ || length_ - offset_ < sizeof(T)) {
      ok_ = false;
      return value;
    }
    std::memcpy(&value, data_ + offset_, sizeof(T));
    offset_ += sizeof(T);
    return value;
  }

  std::u16string Text() {
    std::u16string kept;
    // Units beyond the kept ones are still consumed, so the next field starts in the right place:
    // a 30-character text uses 31 units and keeps 20.
    for (std::size_t units = 0; units < DataHeader::kMaxTextUnits; ++units) {
      const auto unit = Read<char16_t>();
      if (!ok_ || unit == 0) break;
      if (kept.size() < DataHeader::kKeptTextUnits) kept.push_back(unit);
    }
    return kept;
  }

  void Floats(std::vector<float>& out, std::size_t count) {
    // Dividing avoids an overflowing product, and a bad count is refused before memory is
    // allocated for it.
    if (!ok_ || (length_ - offset_) / sizeof(float) < count) {
      ok_ = false;
      return;
    }
    out.resize(count);
    if (count > 0) std::memcpy(out.data(), data_ + offset_, count * sizeof(float));
    offset_ += count * sizeof(float);
  }

 private:
  const BYTE* data_;
  std::size_t length_;
  std::size_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace

DataHeader::DataHeader(int expectedType, int headerNumber)
    : channelType(expectedType), number(headerNumber) {}

int DataHeader::Parse(const BYTE* packet, std::size_t length) {
  FieldReader in(packet, packet ? length : 0);
  headerLength = in.Read<std::uint16_t>();
  channelType = in.Read<std::uint8_t>();
  secondByte = in.Read<std::uint8_t>();
  if (!in.Ok()) return -1;
  if (channelType == kChannelTypeSpectral) {
    value4 = in.Read<float>();
    value5 = in.Read<float>();
    text1 = in.Text();
    text2 = in.Text();
    actualZ = in.Read<std::uint8_t>();
    byte9 = in.Read<std::uint8_t>();
    zStep = in.Read<float>();
    zStart = in.Read<float>();
    value12 = in.Read<float>();
    text3 = in.Text();
    pointCount = in.Read<std::uint16_t>();
    zValues.clear();
    if (actualZ != 0) in.Floats(zValues, pointCount);
  } else if (channelType == kChannelTypeAnalog) {
    analogByte = in.Read<std::uint8_t>();
    for (float& value : analogValues) value = in.Read<float>();
    text1 = in.Text();
    text2 = in.Text();
  } else {
    return -1;
  }
  return in.Ok() ? headerLength : -1;
}
