#pragma once
// The extra figures of a gas chromatograph, filled by the GC control on each status poll. The
// host compiles against this layout, so the field order and widths are fixed (checked in the
// .cpp). The host's receiver takes the record as 36 bytes (SerializeAdditionalStatus below).

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/framework/Object.h"

class CGCSystemAddtionalStatus : public CObject {
 public:
  // The record's whole state, in the host's field order.
  struct Fields {
    std::int32_t prepRun;
    float pressure1;
    float pressure2;
    float flow1;
    float flow2;
    float runTime;
    float cryoTO;
    std::int32_t gcOn;
  };

  CGCSystemAddtionalStatus();
  CGCSystemAddtionalStatus(const CGCSystemAddtionalStatus& other);
  CGCSystemAddtionalStatus& operator=(const CGCSystemAddtionalStatus& other);
  ~CGCSystemAddtionalStatus() override;

  std::int32_t& GetPrepRun() { return fields_.prepRun; }
  float& GetPressure1() { return fields_.pressure1; }
  float& GetPressure2() { return fields_.pressure2; }
  float& GetFlow1() { return fields_.flow1; }
  float& GetFlow2() { return fields_.flow2; }
  float& GetRunTime() { return fields_.runTime; }
  float& GetCryoTO() { return fields_.cryoTO; }
  std::int32_t& GetGCOn() { return fields_.gcOn; }

  const std::int32_t& GetPrepRun() const { return fields_.prepRun; }
  const float& GetPressure1() const { return fields_.pressure1; }
  const float& GetPressure2() const { return fields_.pressure2; }
  const float& GetFlow1() const { return fields_.flow1; }
  const float& GetFlow2() const { return fields_.flow2; }
  const float& GetRunTime() const { return fields_.runTime; }
  const float& GetCryoTO() const { return fields_.cryoTO; }
  const std::int32_t& GetGCOn() const { return fields_.gcOn; }

  // Or-s the two flags (giving 0 or 1); the figures keep this record's values.
  CGCSystemAddtionalStatus& operator|=(const CGCSystemAddtionalStatus& other);

  // 1 when the flags and every figure are exactly equal, else 0.
  int operator==(const CGCSystemAddtionalStatus& other) const;
  int operator!=(const CGCSystemAddtionalStatus& other) const { return (*this == other) ? 0 : 1; }

  // The fields exactly as the host lays them out.
  const Fields& Raw() const { return fields_; }

 private:
  Fields fields_;
};

// The record as the host's inlet editor receives it in a data message: the 4-byte type header,
// then the eight fields in the order above, each 4 bytes little-endian (integers in two's
// complement, figures as IEEE-754 binary32).
inline constexpr std::size_t kGCSystemAdditionalStatusBytes = 36;
// The record's type header, the first 4 bytes: the bytes 'G','C','A','S'.
inline constexpr std::uint32_t kGCSystemAdditionalStatusType = 0x53414347;
std::array<std::byte, kGCSystemAdditionalStatusBytes> SerializeAdditionalStatus(
    const CGCSystemAddtionalStatus& status);
// False (out untouched) unless exactly 36 bytes with the type header.
bool ParseAdditionalStatus(const std::byte* data, std::size_t length,
                           CGCSystemAddtionalStatus* out);
