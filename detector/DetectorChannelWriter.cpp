/*
 * Converts one channel's packet stream into raw-data write commands. The first packet goes to
 * ReadHeader, which settles the x values and whether scans are resampled; later packets go to
 * HandleAnalog or HandleSpectral by the channel's described type. Both count what arrives even
 * when nothing is written, and both reuse member buffers from packet to packet. Errors for the
 * host wait in error_ until TakeError collects them, while lesser problems are logged, mostly
 * once.
 */
#include "detector/DetectorChannelWriter.h"

#include <cmath>
#include <cstring>

#include "logging/InletEventLogger.h"
#include "platform/host/GeneralUtilities.h"
#include "platform/text/Text.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawCommands.h"

namespace {

constexpr int kHeaderNumber = 100;

// Copies instead of casting, since the bytes in a packet need not be aligned for float.
void ReadFloats(const BYTE* bytes, std::size_t count, float* out) {
  if (count > 0) std::memcpy(out, bytes, count * sizeof(float));
}

}  // namespace

DetectorChannelWriter::DetectorChannelWriter(const ChannelDescription& channel,
                                             CRawHandleBase* handle, CInletRawDataManager* manager,
                                             bool acquiring, float interpolation,
                                             CInletEventLogger& logger)
    : number_(channel.number),
      type_(channel.type),
      samplingRate_(channel.samplingRate),
      handle_(handle),
      manager_(manager),
      writes_(acquiring && handle && manager),
      interpolation_(interpolation),
      logger_(logger),
      header_(channel.type, kHeaderNumber) {
  // A full scale of 0 leaves both factors at 1 and avoids the division. With full scale 2, units
  // AU give 0.5 for both; other units, apart from LSU, leave analog values unscaled and still give
  // spectra 0.5.
  if (channel.fullScale != 0.0f) {
    spectralScale_ = 1.0f / channel.fullScale;
    if (channel.units == u"AU" || channel.units == u"LSU") analogScale_ = spectralScale_;
  }
}

int DetectorChannelWriter::Handle(const BYTE* packet, std::size_t length) {
  if (!headerSeen_) {
    ReadHeader(packet, length);
    return 0;
  }
  if (unusable_) return 0;
  if (type_ == kChannelTypeAnalog) return HandleAnalog(packet, length);
  if (type_ == kChannelTypeSpectral) return HandleSpectral(packet, length);
  return 0;
}

void DetectorChannelWriter::ReadHeader(const BYTE* packet, std::size_t length) {
  // Set before parsing, so a bad header is not retried with the next packet, which would be data.
  headerSeen_ = true;
  if (type_ != kChannelTypeAnalog && type_ != kChannelTypeSpectral) return;
  header_ = DataHeader(type_, kHeaderNumber);
  if (header_.Parse(packet, length) < 0) {
    unusable_ = true;
    error_ = platform::StrFormat(
        "Channel %d sent a header of %zu bytes that ends before its fields; its data are not "
        "recorded.",
        static_cast<int>(number_), length);
    return;
  }
  // Later packets are decoded by type_, so a header of the other type would leave the fields they
  // rely on, such as pointCount, at their defaults.
  if (header_.channelType != type_) {
    unusable_ = true;
    error_ = platform::StrFormat(
        "Channel %d of type %d sent a header of type %d; its data are not recorded.",
        static_cast<int>(number_), static_cast<int>(type_), header_.channelType);
    return;
  }
  if (type_ != kChannelTypeSpectral) return;
  if (header_.actualZ != 0) {
    logger_.Log(LogType::Information, LogLevel::Debug, "Using actual z values");
    z_ = header_.zValues;
  } else {
    logger_.Log(LogType::Information, LogLevel::Debug, "Using implied z values");
    z_.resize(header_.pointCount);
    // Start 200 and step 2 with three points give 200, 202, 204.
    float z = header_.zStart;
    for (float& value : z_) {
      value = z;
      z += header_.zStep;
    }
  }
  resamples_ = interpolation_ > 0.0f;
  if (resamples_ && !z_.empty()) {
    // The grid spans the x values; one that is no number is left to the resampling to refuse.
    const double span = static_cast<double>(z_.back()) - static_cast<double>(z_.front());
    // For 10 points the limit is 160 grid values: a span of 159 is still resampled, a span of 160
    // is not.
    if (span + 1.0 > kMaxGridValuesPerPoint * static_cast<double>(z_.size())) {
      resamples_ = false;
      logger_.LogFormat(LogType::Warning, LogLevel::Release,
                        "Channel %d: %zu points spread over %g are too few to resample onto a "
                        "step of 1; its spectra are written at their own x values.",
                        static_cast<int>(number_), z_.size(), span);
    }
  }
  if (resamples_) {
    try {
      resampler_.emplace(z_.data(), static_cast<int>(header_.pointCount), 1.0f);
      x_.resize(resampler_->Size());
      for (std::size_t i = 0; i < x_.size(); ++i)
        x_[i] = resampler_->FirstX() + static_cast<float>(i);
    } catch (...) {
      // This also covers a throw after emplace, for instance from x_.resize. A resampler kept then
      // would be used with x values that do not match its size. resamples_ stays true, so scans
      // are refused instead of being written on the unresampled x values.
      resampler_.reset();  // every scan is reported as one that cannot be resampled
    }
  }
}

// Times continue across packets through pointCounter_. At a sampling rate of 10, perMinute is 600
// and point 300 gets time 0.5. Trailing bytes short of a whole float are ignored.
int DetectorChannelWriter::HandleAnalog(const BYTE* packet, std::size_t length) {
  const std::size_t n = length / sizeof(float);
  const float perMinute = samplingRate_ * 60.0f;
  // A rate of 0 (or one that is no number) gives no usable time axis.
  if (!(perMinute > 0.0f) || !std::isfinite(1.0f / perMinute)) {
    // Unrecorded points still count, so PointCounter and the return value reflect what arrived.
    pointCounter_ += static_cast<int>(n);
    if (!rateReported_) {
      rateReported_ = true;
      logger_.LogFormat(LogType::Warning, LogLevel::Release,
                        "Channel %d has no usable sampling rate (%g); its points are not "
                        "recorded.",
                        static_cast<int>(number_), static_cast<double>(samplingRate_));
    }
    return static_cast<int>(n);
  }
  values_.resize(n);
  times_.resize(n);
  ReadFloats(packet, n, values_.data());
  for (std::size_t j = 0; j < n; ++j) {
    values_[j] *= analogScale_;
    times_[j] = static_cast<float>(pointCounter_) / perMinute;
    ++pointCounter_;
  }
  if (writes_ && n > 0) {
    CommonRawCommand::RawCommandWriteChannelMultipleScansData write;
    // The cast is unchecked: an analog channel must have been given a CRawHandleChannel, as a
    // spectral one must have a CRawHandle in WriteScan.
    write.handle = static_cast<CRawHandleChannel*>(handle_);
    write.channel = 1;
    write.pointCount = static_cast<int>(n);
    write.times = times_.data();
    write.values = values_.data();
    manager_->AddWriteMultipleScansChannelCommand(write);
  }
  return static_cast<int>(n);
}

int DetectorChannelWriter::HandleSpectral(const BYTE* packet, std::size_t length) {
  const std::size_t points = header_.pointCount;
  // The extra float is the scan time, so the stride is at least 4 and the division is defined even
  // for zero points. Three points make 16 bytes; a 40-byte packet then holds two scans and 8
  // leftover bytes.
  const std::size_t stride = sizeof(float) * (1 + points);
  const std::size_t scans = length / stride;
  // Only whole scans are read; what is left over is no scan of its own.
  if (const std::size_t rest = length - scans * stride; rest > 0) {
    droppedBytes_ += static_cast<long long>(rest);
    // Only the first such packet is logged here; LogDropped gives the totals.
    if (droppedPackets_++ == 0) {
      logger_.LogFormat(LogType::Warning, LogLevel::Release,
                        "Channel %d sent %zu bytes, not a whole number of %zu-byte scans; the "
                        "last %zu bytes are dropped.",
                        static_cast<int>(number_), length, stride, rest);
    }
  }
  values_.resize(points);
  for (std::size_t s = 0; s < scans; ++s) {
    const BYTE* scan = packet + s * stride;
    float scanTime = 0.0f;
    std::memcpy(&scanTime, scan, sizeof(float));
    ReadFloats(scan + sizeof(float), points, values_.data());
    if (resamples_) {
      bool resampled = false;
      if (resampler_) {
        try {
          resampled_.resize(resampler_->Size());
          resampler_->Apply(values_.data(), resampled_.data());
          // Reached only if Apply did not throw, so a half-filled buffer is not written.
          resampled = true;
        } catch (...) {
        }
      }
      if (!resampled) {
        if (!resampleReported_) {
          resampleReported_ = true;
          logger_.LogFormat(LogType::Warning, LogLevel::Release,
                            "Channel %d: a scan could not be resampled and is not recorded.",
                            static_cast<int>(number_));
        }
      } else {
        for (float& value : resampled_) value *= spectralScale_;
        WriteScan(scanTime, static_cast<int>(resampled_.size()), x_.data(), resampled_.data());
      }
    } else {
      for (float& value : values_) value *= spectralScale_;
      WriteScan(scanTime, static_cast<int>(points), z_.data(), values_.data());
    }
    // Counts refused scans as well as written ones.
    ++pointCounter_;
  }
  return static_cast<int>(scans);
}

void DetectorChannelWriter::WriteScan(float scanTime, int count, const float* x, const float* y) {
  if (!writes_) return;
  CommonRawCommand::RawCommandWriteScanData write;
  write.handle = static_cast<CRawHandle*>(handle_);
  write.scanTime = scanTime;
  write.pointCount = count;
  write.x = x;
  write.y = y;
  write.flag = 1;
  manager_->AddWriteScanCommand(write);
}

std::optional<std::string> DetectorChannelWriter::TakeError() {
  // Swapping with an empty optional clears error_, so a second call returns nothing.
  std::optional<std::string> error;
  error.swap(error_);
  return error;
}

void DetectorChannelWriter::LogDropped() {
  if (droppedBytes_ == 0) return;
  logger_.LogFormat(LogType::Warning, LogLevel::Release,
                    "Channel %d: %lld bytes of partial scans in %d packets were dropped.",
                    static_cast<int>(number_), droppedBytes_, droppedPackets_);
}
