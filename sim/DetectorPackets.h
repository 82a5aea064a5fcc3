#pragma once
// The packets a simulated detector's GetData hands out: a header packet first on every channel,
// then data packets of 32-bit floats. Every number is little-endian. docs/simulators.md gives the
// field layouts.

#include <string>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/Com.h"

namespace inlet_sim {

// Texts of a header are cut to this many units, which a reader keeps whole.
inline constexpr std::size_t kHeaderTextUnits = 20;
inline constexpr BYTE kHeaderVersion = 1;

class PacketWriter {
 public:
  void U8(BYTE value) { bytes_.push_back(value); }
  void U16(unsigned value);
  void F32(float value);
  // UTF-16 units up to and including a zero unit.
  void Text(const std::u16string& text);

  std::vector<BYTE>& Bytes() { return bytes_; }

 private:
  std::vector<BYTE> bytes_;
};

// Header of an analog channel: one point per sample at `wavelengthNm`.
std::vector<BYTE> AnalogHeader(const ChannelDescription& channel, double wavelengthNm);

// Header of a spectral channel whose scans hold one point per value of `z` (nm), evenly spaced
// by `zStep`; with `actualZ` the header carries the values themselves.
std::vector<BYTE> SpectralHeader(const ChannelDescription& channel, const std::vector<double>& z,
                                 double zStep, bool actualZ);

}  // namespace inlet_sim
