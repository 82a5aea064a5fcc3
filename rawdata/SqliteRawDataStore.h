#pragma once
// Raw data files as SQLite databases, one database per file (docs/raw-data.md gives the tables).
// Every handle open in a file shares one connection, which closes with the file's last handle.
// Writes collect in one transaction per file until Commit, so a stream of single points stays
// cheap. Spectra keep x once per function where the scans share it ("How spectra are laid out");
// a file of an earlier format goes on in its own layout. Safe to call from several threads; the
// manager calls it from one.

#include <memory>
#include <string>

#include "rawdata/RawDataStore.h"

namespace platform {

class SqliteRawDataStore final : public RawDataStore {
 public:
  // The value file_info holds under "format".
  static constexpr const char* kFormat = "inlet-raw-sqlite 4";

  // Files below the data root that RawDataRoot() names at each open.
  SqliteRawDataStore();
  // Files below `root`.
  explicit SqliteRawDataStore(std::string root);
  // Commits and closes every file still open.
  ~SqliteRawDataStore() override;
  SqliteRawDataStore(const SqliteRawDataStore&) = delete;
  SqliteRawDataStore& operator=(const SqliteRawDataStore&) = delete;

  RawStoreResult OpenFunction(RawHandleId handle, const std::string& hostFile, int range1,
                              int range2) override;
  RawStoreResult OpenChannels(RawHandleId handle, RawHandleKind kind, int argument,
                              const std::string& hostFile,
                              const std::vector<RawChannelInfo>& channels) override;
  RawStoreResult WriteScan(RawHandleId handle, float scanTime, std::span<const float> x,
                           std::span<const float> y, BYTE flag) override;
  RawStoreResult WriteChannelPoints(RawHandleId handle, int channel, std::span<const float> times,
                                    std::span<const float> values) override;
  RawStoreResult Close(RawHandleId handle, BYTE flag) override;
  RawStoreResult NameOpener(RawHandleId handle, const std::string& opener) override;
  RawStoreResult WriteSampleDetails(
      const std::string& hostFile,
      const std::vector<std::pair<std::string, std::string>>& details) override;
  RawStoreResult Commit() override;

  // Number of files open now.
  int OpenFileCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
