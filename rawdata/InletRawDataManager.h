#pragma once
// The host's raw-data manager. Controls queue open, write and close commands from any thread; the
// manager copies each command and carries the commands out in order on its own worker thread,
// through a RawDataStore (SQLite files below the data root unless a test gives another).
//
// Every add returns 1 when the command was queued and 0 when it was refused (no handle, a
// negative count, a missing array, fewer names than channels); a refused command is reported
// like a failed one. A failure while carrying a command out (a file that cannot be created or
// written) is logged as an Error under "CInletRawDataManager", counted and kept as the last
// error; the handle concerned stays (or becomes) not open, and later writes to a handle that is
// not open are dropped. Nothing here throws.
//
// The commands waiting to be carried out hold at most a bounded number of bytes (their values,
// names and the queue's own record of each): the DWORD value RawDataQueueBytes under
// kRawDataSettingsKey (rawdata/RawFilePath.h), read when the manager is created (absent, 0
// or not a number: 64 MiB). An add that would take the bytes waiting past it waits until the worker
// has carried out enough of the commands before it, so that nothing is lost and memory stays flat
// while a producer outruns the store; a command alone in the queue always fits, however large. The
// worker ends every such wait: by carrying commands out (a failing command counts as carried out)
// or by stopping, when the waiting add is refused.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rawdata/RawCommands.h"
#include "rawdata/RawDataStore.h"
#include "rawdata/RawHandles.h"

namespace platform {
inline constexpr char kRawDataQueueBytesValue[] = "RawDataQueueBytes";
inline constexpr std::size_t kDefaultRawDataQueueBytes = std::size_t{64} << 20;
}  // namespace platform

class CInletRawDataManager {
 public:
  // Writes SQLite files below the data root (rawdata/RawFilePath.h).
  CInletRawDataManager();
  // Writes through `store`; a null store fails every open.
  explicit CInletRawDataManager(std::shared_ptr<platform::RawDataStore> store);
  // Carries out everything queued before, closes the handles still open, then stops the worker.
  ~CInletRawDataManager();
  CInletRawDataManager(const CInletRawDataManager&) = delete;
  CInletRawDataManager& operator=(const CInletRawDataManager&) = delete;

  // Opens a spectral function. A handle that is open already is closed (flag 0) first.
  int AddOpenCommand(const CommonRawCommand::RawCommandOpenData& data);
  // Opens channelCount channels, named by the first channelCount names, with one view parameter
  // record each. A handle that is open already is closed (flag 0) first.
  int AddOpenChannelCommand(const CommonRawCommand::RawCommandOpenChannelData& data,
                            const CommonRawCommand::CRawCommandViewParamData* viewParams);
  int AddWriteScanCommand(const CommonRawCommand::RawCommandWriteScanData& data);
  int AddWriteMultipleScansChannelCommand(
      const CommonRawCommand::RawCommandWriteChannelMultipleScansData& data);
  int AddWriteScanChannelCommand(const CommonRawCommand::RawCommandWriteChannelScanData& data);
  // Both closes take any kind of handle; closing a handle that is not open does nothing.
  int AddCloseCommand(const CommonRawCommand::RawCommandCloseData& data);
  int AddCloseChannelCommand(const CommonRawCommand::RawCommandCloseData& data);
  // Records facts about the sample in the file (opened for them when no handle has it open),
  // in order with the other commands; each replaces an earlier value of its key. What the
  // channels were opened for comes from the ScopedRawDataOpener of the thread that queued their
  // open (rawdata/RawDataOpener.h).
  int AddSampleDetailsCommand(const std::string& fileName,
                              std::vector<std::pair<std::string, std::string>> details);

  // Waits (clock milliseconds; INFINITE or more: no limit) until every command queued before the
  // call has been carried out and committed to the store. 1 when it has, 0 on time-out. A
  // command that failed counts as carried out; ErrorCount tells of the failure.
  int WaitForFlush(unsigned long timeoutMs);

  // Failures reported so far, and the text of the latest; safe from any thread.
  int ErrorCount() const;
  std::string LastError() const;
  // Write commands dropped because their handle was not open when they came to be carried out.
  long long DroppedWriteCount() const;

  // The most bytes the waiting commands may hold, the bytes they hold now, and the adds waiting
  // for room; the last two change as they are read.
  std::size_t QueueByteLimit() const;
  std::size_t QueuedBytes() const;
  int WaitingProducers() const;

 private:
  class CInletRawDataManagerData;
  std::unique_ptr<CInletRawDataManagerData> m_pData;
};
