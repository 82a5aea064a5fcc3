#pragma once
// Turns the packets of one detector channel into raw-data writes: the first packet is the
// channel's header (detector/DataHeader.h), every later one carries points (analog: one
// little-endian f32 per point) or whole scans (spectral: scan time f32, then one f32 per point).
// Values are divided by the channel's full-scale value where that applies; analog times follow
// from the sampling rate, spectral x values from the header, resampled onto a grid of step 1
// when the interpolation switch is above 0. A grid of more than kMaxGridValuesPerPoint values for
// each point of a scan is not made: those spectra are written at their own x values, as with the
// switch at 0, and a Warning says so once. Resampling would only invent values there, and a
// component could otherwise turn a few bytes of scan into millions of values each.
//
// One writer per channel per acquisition, used by one thread. Writes go to the raw-data manager,
// which copies what they point to.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "detector/DataHeader.h"
#include "instrument/InstrumentInterfaces.h"
#include "platform/host/GeneralUtilities.h"

class CInletEventLogger;
class CInletRawDataManager;
class CRawHandleBase;

class DetectorChannelWriter {
 public:
  static constexpr double kMaxGridValuesPerPoint = 16.0;

  // `handle` and `manager` may be null (nothing is written); with `acquiring` false packets are
  // read and counted but nothing is written.
  DetectorChannelWriter(const ChannelDescription& channel, CRawHandleBase* handle,
                        CInletRawDataManager* manager, bool acquiring, float interpolation,
                        CInletEventLogger& logger);

  // Handles one packet of `length` bytes (> 0). Returns the points (analog) or scans
  // (spectral) it carried, 0 for the header.
  int Handle(const BYTE* packet, std::size_t length);

  // A failure the host must learn of (a header that ends before its fields), once.
  std::optional<std::string> TakeError();
  // Logs the bytes of partial scans dropped over the acquisition, if any.
  void LogDropped();

  bool HeaderSeen() const { return headerSeen_; }
  const DataHeader& Header() const { return header_; }
  // The x value of each point of a scan (spectral).
  const std::vector<float>& ZValues() const { return z_; }
  int PointCounter() const { return pointCounter_; }
  long long DroppedBytes() const { return droppedBytes_; }

 private:
  void ReadHeader(const BYTE* packet, std::size_t length);
  int HandleAnalog(const BYTE* packet, std::size_t length);
  int HandleSpectral(const BYTE* packet, std::size_t length);
  void WriteScan(float scanTime, int count, const float* x, const float* y);

  const LONG number_;
  const LONG type_;
  const float samplingRate_;
  CRawHandleBase* const handle_;
  CInletRawDataManager* const manager_;
  const bool writes_;
  const float interpolation_;
  CInletEventLogger& logger_;
  // 1 / full scale where the channel's kind calls for it, else 1.
  float analogScale_ = 1.0f;
  float spectralScale_ = 1.0f;

  DataHeader header_;
  bool headerSeen_ = false;
  bool unusable_ = false;  // its header could not be read: nothing more is written
  int pointCounter_ = 0;
  std::vector<float> z_;
  std::optional<std::string> error_;
  bool rateReported_ = false;
  bool resampleReported_ = false;
  bool resamples_ = false;  // the switch is on and the header's x values leave a usable grid
  long long droppedBytes_ = 0;
  int droppedPackets_ = 0;
  // Reused from packet to packet.
  std::vector<float> values_;
  std::vector<float> times_;
  std::vector<float> resampled_;
  // With interpolation: the grid, planned once from the header's x values (none when they
  // cannot be resampled), and its x values.
  std::optional<platform::host::LinearResampler> resampler_;
  std::vector<float> x_;
};
