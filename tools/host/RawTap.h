#pragma once
// Watches the raw data on their way into the files, so the progress display can show each
// channel's latest value without reading the files. A store in front of the real one: it passes
// every call on unchanged and notes, per file and channel, the last value written. A file's
// values are kept until a new file is opened while no handle writes into it, so a long list
// holds the files in use and no more.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rawdata/RawDataStore.h"

namespace inlet_run {

struct LatestValue {
  std::string channel;  // the channel's name ("" for a spectral function)
  std::string units;
  bool spectral = false;
  platform::RawHandleKind kind = platform::RawHandleKind::kSpectral;  // the handle that opened it
  long long count = 0;  // points or scans written so far
  float time = 0;       // minutes: the last point's time or the last scan's
  float value = 0;      // the last point, or the largest value of the last scan
  float x = 0;          // spectral: the x (wavelength) of that largest value
};

class RunObserver;

class RawTap final : public platform::RawDataStore {
 public:
  // `observer`, when given, is told of every write that reached the files (OnData), on the
  // writing thread; it must outlive the tap.
  explicit RawTap(std::shared_ptr<platform::RawDataStore> next, RunObserver* observer = nullptr)
      : next_(std::move(next)), observer_(observer) {}

  // The channels written into the file the host text names, in the order they were opened.
  std::vector<LatestValue> Latest(const std::string& hostFile) const;

  platform::RawStoreResult OpenFunction(platform::RawHandleId handle, const std::string& hostFile,
                                        int range1, int range2) override;
  platform::RawStoreResult OpenChannels(
      platform::RawHandleId handle, platform::RawHandleKind kind, int argument,
      const std::string& hostFile, const std::vector<platform::RawChannelInfo>& channels) override;
  platform::RawStoreResult WriteScan(platform::RawHandleId handle, float scanTime,
                                     std::span<const float> x, std::span<const float> y,
                                     BYTE flag) override;
  platform::RawStoreResult WriteChannelPoints(platform::RawHandleId handle, int channel,
                                              std::span<const float> times,
                                              std::span<const float> values) override;
  platform::RawStoreResult Close(platform::RawHandleId handle, BYTE flag) override;
  platform::RawStoreResult Commit() override { return next_->Commit(); }
  platform::RawStoreResult NameOpener(platform::RawHandleId handle,
                                      const std::string& opener) override {
    return next_->NameOpener(handle, opener);
  }
  platform::RawStoreResult WriteSampleDetails(
      const std::string& hostFile,
      const std::vector<std::pair<std::string, std::string>>& details) override {
    return next_->WriteSampleDetails(hostFile, details);
  }

 private:
  struct Open {
    std::string hostFile;
    std::vector<std::size_t> entries;  // index into the file's values, per channel
  };

  // The values of the file; a new file first lets go of the files no handle is open on.
  std::vector<LatestValue>& FileValues(const std::string& hostFile);  // mutex_ held

  std::shared_ptr<platform::RawDataStore> next_;
  RunObserver* const observer_;
  mutable std::mutex mutex_;
  std::map<platform::RawHandleId, Open> opens_;            // guarded by mutex_
  std::map<std::string, std::vector<LatestValue>> files_;  // guarded by mutex_
};

}  // namespace inlet_run
