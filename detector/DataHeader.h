#pragma once
// The header packet a detector channel sends first: what kind of channel it is and, for a
// spectral channel, how many points each scan has and at which x (z) values. Every number is
// little-endian.
//
// Analog (type 1): length u16, type u8, byte u8, byte u8, three f32, two texts.
// Spectral (type 3): length u16, type u8, byte u8, f32, f32, two texts, actual-z flag u8, byte u8,
// z step f32, z start f32, f32, a text, point count u16, then point count f32 z values when the
// actual-z flag is nonzero.
// A text is 16-bit units up to and including a zero unit, at most 101 units; the first 20
// characters are kept.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

class DataHeader {
 public:
  static constexpr std::size_t kMaxTextUnits = 101;
  static constexpr std::size_t kKeptTextUnits = 20;

  // `expectedType` is overwritten by the packet's; `number` is kept and not read again.
  DataHeader(int expectedType, int number);

  // Reads the fields from the first `length` bytes of `packet`. Returns the header length
  // field, or -1 when the packet ends before the fields its type calls for (nothing past
  // `length` is read) or its type is neither 1 nor 3.
  int Parse(const BYTE* packet, std::size_t length);

  std::uint16_t headerLength = 0;
  int channelType;
  int number;
  std::uint8_t secondByte = 0;
  // Spectral.
  float value4 = 0, value5 = 0;
  std::u16string text1, text2, text3;
  std::uint8_t actualZ = 0;
  std::uint8_t byte9 = 0;
  float zStep = 0, zStart = 0, value12 = 0;
  std::uint16_t pointCount = 0;
  std::vector<float> zValues;
  // Analog.
  std::uint8_t analogByte = 0;
  float analogValues[3] = {0, 0, 0};
};
