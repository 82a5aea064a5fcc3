#pragma once
// The backend the raw-data manager writes through. The manager calls a store from its one worker
// thread, in the order the commands were queued, and promises it:
// - an open names a handle that is not open in the store (the manager closes it first);
// - writes and closes name a handle whose open succeeded and which is still open;
// - a channel number lies in 1 .. the number of channels of that open;
// - x and y, or times and values, have the same length.
// A store reports a failure as a result with its text and does not throw. A failed open leaves
// the handle not open; Close releases the handle's binding even when it reports a failure.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/Types.h"

namespace platform {

using RawHandleId = std::uint64_t;

enum class RawHandleKind { kSpectral, kChannel, kAnalog, kReadback };
// "spectral", "channel", "analog" or "readback".
const char* RawHandleKindName(RawHandleKind kind);

// One analog channel as it is opened: its name and how the host should display it.
struct RawChannelInfo {
  std::string name;
  std::string units;
  float scale = 0.0f;
  int viewParam1 = 0;
  int viewParam2 = 0;
  BYTE isAbsorbance = 0;

  friend bool operator==(const RawChannelInfo&, const RawChannelInfo&) = default;
};

struct [[nodiscard]] RawStoreResult {
  bool ok = true;
  std::string error;  // why it failed; empty on success

  static RawStoreResult Success() { return {}; }
  static RawStoreResult Failure(std::string text) { return {false, std::move(text)}; }
};

class RawDataStore {
 public:
  virtual ~RawDataStore() = default;

  // Opens (creating it when needed) the file the host text names, and one spectral function in
  // it with the two range values.
  virtual RawStoreResult OpenFunction(RawHandleId handle, const std::string& hostFile, int range1,
                                      int range2) = 0;
  // Opens the file and adds the channels, numbered from 1 in the order given. `kind` and
  // `argument` describe the channel handle that opens them.
  virtual RawStoreResult OpenChannels(RawHandleId handle, RawHandleKind kind, int argument,
                                      const std::string& hostFile,
                                      const std::vector<RawChannelInfo>& channels) = 0;
  // Appends one spectrum to the handle's function.
  virtual RawStoreResult WriteScan(RawHandleId handle, float scanTime, std::span<const float> x,
                                   std::span<const float> y, BYTE flag) = 0;
  // Appends points (time in minutes, value) to one channel of the handle.
  virtual RawStoreResult WriteChannelPoints(RawHandleId handle, int channel,
                                            std::span<const float> times,
                                            std::span<const float> values) = 0;
  // Closes the handle; the file closes with the last handle open in it.
  virtual RawStoreResult Close(RawHandleId handle, BYTE flag) = 0;
  // Makes everything written so far durable and visible to readers of the files.
  virtual RawStoreResult Commit() = 0;
  // Records, for readers of the file, what the open handle was opened for (the instrument whose
  // control opened it). A store that keeps no such record succeeds.
  virtual RawStoreResult NameOpener(RawHandleId /*handle*/, const std::string& /*opener*/) {
    return RawStoreResult::Success();
  }
  // Records facts about the sample the file holds (name, vial, injection volume ...), each
  // replacing an earlier value of its key; opens the file when no handle has it open.
  virtual RawStoreResult WriteSampleDetails(
      const std::string& /*hostFile*/,
      const std::vector<std::pair<std::string, std::string>>& /*details*/) {
    return RawStoreResult::Success();
  }
};

}  // namespace platform
