// The additional status as the bytes the host's inlet editor receives.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/GCSystemAddtionalStatus.h"

namespace {

// Takes ints so that character literals and hex values can share one list. The cast keeps the low
// eight bits, so 0xFE becomes the byte FE.
std::vector<std::byte> Bytes(std::initializer_list<int> values) {
  std::vector<std::byte> bytes;
  for (int value : values) bytes.push_back(static_cast<std::byte>(value));
  return bytes;
}

// The floats here are exact in binary, so their expected bytes can be written out by hand without
// rounding. A negative float and a negative integer are included to pin down both sign encodings.
CGCSystemAddtionalStatus KnownRecord() {
  CGCSystemAddtionalStatus status;
  status.GetPrepRun() = 1;
  status.GetPressure1() = 1.5f;
  status.GetPressure2() = -2.0f;
  status.GetFlow1() = 0.25f;
  status.GetFlow2() = 100.0f;
  status.GetRunTime() = 12.5f;
  status.GetCryoTO() = 0.0f;
  status.GetGCOn() = -2;
  return status;
}

TEST(GCSystemAdditionalStatusBytes, KnownRecordGivesTheHostsBytes) {
  const auto bytes = SerializeAdditionalStatus(KnownRecord());
  // Nine groups of four bytes make 36: the header, then the fields in the order KnownRecord sets
  // them, each with its low byte first. For instance 1.5 is 0x3FC00000 and so appears as 00 00 C0
  // 3F.
  const std::vector<std::byte> expected = Bytes({
      'G',  'C',  'A',  'S',   // type header
      0x01, 0x00, 0x00, 0x00,  // prep run
      0x00, 0x00, 0xC0, 0x3F,  // pressure 1: 1.5
      0x00, 0x00, 0x00, 0xC0,  // pressure 2: -2.0
      0x00, 0x00, 0x80, 0x3E,  // flow 1: 0.25
      0x00, 0x00, 0xC8, 0x42,  // flow 2: 100.0
      0x00, 0x00, 0x48, 0x41,  // run time: 12.5
      0x00, 0x00, 0x00, 0x00,  // cryo time-out: 0
      0xFE, 0xFF, 0xFF, 0xFF,  // GC on: -2, two's complement
  });
  EXPECT_EQ(std::vector<std::byte>(bytes.begin(), bytes.end()), expected);
  EXPECT_EQ(bytes.size(), kGCSystemAdditionalStatusBytes);
}

TEST(GCSystemAdditionalStatusBytes, HeaderConstantIsTheFirstFourBytesReadLittleEndian) {
  const auto bytes = SerializeAdditionalStatus(CGCSystemAddtionalStatus());
  std::uint32_t header = 0;
  // Starting at the highest byte leaves bytes[0] in the low eight bits, so S, A, C, G shift in to
  // give 0x53414347.
  for (int i = 3; i >= 0; --i) header = (header << 8) | std::to_integer<std::uint32_t>(bytes[i]);
  EXPECT_EQ(header, kGCSystemAdditionalStatusType);
}

TEST(GCSystemAdditionalStatusBytes, RoundTripGivesTheSameRecord) {
  CGCSystemAddtionalStatus extremes;
  extremes.GetPrepRun() = INT32_MIN;
  extremes.GetGCOn() = INT32_MAX;
  extremes.GetPressure1() = -0.0f;
  extremes.GetFlow1() = 3.4e38f;
  extremes.GetFlow2() = 1.0e-45f;  // the smallest subnormal
  for (const CGCSystemAddtionalStatus& record : {KnownRecord(), extremes}) {
    const auto bytes = SerializeAdditionalStatus(record);
    CGCSystemAddtionalStatus parsed;
    ASSERT_TRUE(ParseAdditionalStatus(bytes.data(), bytes.size(), &parsed));
    EXPECT_EQ(parsed == record, 1);
    // Comparing the bytes as well catches what == on floats cannot: -0.0 equals 0.0, so a lost
    // sign bit would pass the previous check.
    EXPECT_EQ(SerializeAdditionalStatus(parsed), bytes);
  }
}

TEST(GCSystemAdditionalStatusBytes, ParseRefusesAnythingButTheWholeRecord) {
  const auto good = SerializeAdditionalStatus(KnownRecord());
  std::vector<std::byte> longer(good.begin(), good.end());
  longer.push_back(std::byte{0});
  std::vector<std::byte> wrongHeader(good.begin(), good.end());
  // Changes the last of the four header bytes, so a parser that compared fewer of them would
  // accept this record.
  wrongHeader[3] = std::byte{'T'};
  const struct {
    const char* name;
    const std::byte* data;
    std::size_t length;
  } cases[] = {
      {"one byte short", good.data(), good.size() - 1},
      {"one byte long", longer.data(), longer.size()},
      {"empty", good.data(), 0},
      {"null data", nullptr, good.size()},
      {"other type header", wrongHeader.data(), wrongHeader.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGCSystemAddtionalStatus out;
    // Non-default values make a partial write visible: a refused parse has to leave the caller's
    // record as it was.
    out.GetPressure1() = 7.0f;
    out.GetGCOn() = 3;
    EXPECT_FALSE(ParseAdditionalStatus(c.data, c.length, &out));
    EXPECT_EQ(out.GetPressure1(), 7.0f) << "left untouched";
    EXPECT_EQ(out.GetGCOn(), 3);
  }
  EXPECT_FALSE(ParseAdditionalStatus(good.data(), good.size(), nullptr));
}

}  // namespace
