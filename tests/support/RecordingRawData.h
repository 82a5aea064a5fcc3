#pragma once
// A raw-data store that records every operation the manager carries out, as values, for tests
// to assert on. It can make the Nth operation from now fail, and hold operations at a gate.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "rawdata/RawDataStore.h"
#include "tests/support/RecordingEventLog.h"

namespace inlet_test {

struct RecordedRawOp {
  enum class Kind { kOpenFunction, kOpenChannels, kWriteScan, kWriteChannelPoints, kClose };

  Kind kind = Kind::kOpenFunction;
  platform::RawHandleId handle = 0;
  platform::RawHandleKind handleKind = platform::RawHandleKind::kSpectral;  // open channels only
  int handleArgument = 0;                                                   // open channels only
  std::string fileName;                                                     // opens
  int range1 = 0;                                                           // open function
  int range2 = 0;                                                           // open function
  std::vector<platform::RawChannelInfo> channels;                           // open channels
  float scanTime = 0.0f;                                                    // write scan
  int channel = 0;                                                          // write points
  std::vector<float> x;  // write scan: x values; write points: times
  std::vector<float> y;  // write scan: y values; write points: values
  BYTE flag = 0;         // write scan, close
  bool failed = false;   // this operation was made to fail
};

class RecordingRawData final : public platform::RawDataStore {
 public:
  RecordingRawData();
  // Releases the gate.
  ~RecordingRawData() override;
  RecordingRawData(const RecordingRawData&) = delete;
  RecordingRawData& operator=(const RecordingRawData&) = delete;

  std::vector<RecordedRawOp> Ops() const;
  std::size_t Count() const;
  // Operations of one kind, in order.
  std::vector<RecordedRawOp> OpsOfKind(RecordedRawOp::Kind kind) const;
  int Commits() const;

  // The nth operation from now (1: the next) fails with `error`; 0 cancels. Commits are not
  // counted and never fail.
  void FailOperation(int n, std::string error = "injected store failure");

  // While held, every operation and commit waits at the gate before it is recorded, until Release
  // or, so that a broken test cannot hang, until kPatience of real time has passed.
  void Hold();
  void Release();
  // Operations and commits that have reached the gate, held or not.
  std::size_t Arrivals() const;
  bool WaitForArrivals(std::size_t count, std::chrono::milliseconds limit = kPatience) const;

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
  platform::RawStoreResult Commit() override;

  struct State;

 private:
  platform::RawStoreResult Record(RecordedRawOp op);
  std::unique_ptr<State> state_;
};

}  // namespace inlet_test
