/*
 * Forwards opens and writes to the next store and, when they succeed, keeps the newest value per
 * channel for Latest. Opening a handle adds entries to its file's list in files_ and records their
 * positions in opens_; a write finds its entry through them, updates it and then tells the
 * observer. Closing removes only the opens_ record, and the values wait in files_ until FileValues
 * takes in another file. One mutex guards both maps and is not held while the next store or the
 * observer runs.
 */
#include "tools/host/RawTap.h"

#include <algorithm>
#include <iterator>

#include "tools/host/RunEvents.h"

namespace inlet_run {

using platform::RawHandleId;
using platform::RawStoreResult;

std::vector<LatestValue> RawTap::Latest(const std::string& hostFile) const {
  // The result is a copy, so the caller can read it while writes go on. A file not known here
  // gives an empty list.
  std::lock_guard lock(mutex_);
  const auto it = files_.find(hostFile);
  return it == files_.end() ? std::vector<LatestValue>{} : it->second;
}

std::vector<LatestValue>& RawTap::FileValues(const std::string& hostFile) {
  // A file opened again while its values are still held keeps them, and the new entries go after
  // the old ones.
  if (const auto it = files_.find(hostFile); it != files_.end()) return it->second;
  // A new file: the files no handle writes into any more are done with, since each sample
  // writes a file of its own. Their values stay until then, for the sample's last poll.
  for (auto it = files_.begin(); it != files_.end();) {
    // The handle being opened is not in opens_ yet, but its file is added only after this loop, so
    // it can't be dropped here.
    const bool open = std::any_of(opens_.begin(), opens_.end(), [&](const auto& entry) {
      return entry.second.hostFile == it->first;
    });
    it = open ? std::next(it) : files_.erase(it);
  }
  return files_[hostFile];
}

RawStoreResult RawTap::OpenFunction(RawHandleId handle, const std::string& hostFile, int range1,
                                    int range2) {
  RawStoreResult result = next_->OpenFunction(handle, hostFile, range1, range2);
  if (result.ok) {
    std::lock_guard lock(mutex_);
    std::vector<LatestValue>& values = FileValues(hostFile);
    LatestValue entry;
    entry.spectral = true;
    values.push_back(entry);
    // Positions are stored instead of pointers, since a later push_back may move the entries. They
    // stay right because entries are only appended while the file is held.
    opens_[handle] = {hostFile, {values.size() - 1}};
  }
  return result;
}

RawStoreResult RawTap::OpenChannels(RawHandleId handle, platform::RawHandleKind kind, int argument,
                                    const std::string& hostFile,
                                    const std::vector<platform::RawChannelInfo>& channels) {
  RawStoreResult result = next_->OpenChannels(handle, kind, argument, hostFile, channels);
  if (result.ok) {
    std::lock_guard lock(mutex_);
    std::vector<LatestValue>& values = FileValues(hostFile);
    Open open{hostFile, {}};
    for (const platform::RawChannelInfo& channel : channels) {
      LatestValue entry;
      entry.channel = channel.name;
      entry.units = channel.units;
      entry.kind = kind;
      values.push_back(entry);
      // Kept in the order of `channels`, which is how WriteChannelPoints gets from a channel
      // number to its entry.
      open.entries.push_back(values.size() - 1);
    }
    opens_[handle] = std::move(open);
  }
  return result;
}

RawStoreResult RawTap::WriteScan(RawHandleId handle, float scanTime, std::span<const float> x,
                                 std::span<const float> y, BYTE flag) {
  RawStoreResult result = next_->WriteScan(handle, scanTime, x, y, flag);
  DataEvent event;
  {
    std::lock_guard lock(mutex_);
    const auto it = opens_.find(handle);
    // A failed write, or one on a handle not recorded here, leaves the values alone and sends no
    // event; the caller still gets the store's answer.
    if (!result.ok || it == opens_.end() || it->second.entries.empty()) return result;
    // The open handle keeps its file from being dropped, so this lookup finds the existing list.
    LatestValue& entry = files_[it->second.hostFile][it->second.entries.front()];
    ++entry.count;
    entry.time = scanTime;
    // The first of equal maxima wins: y of 2, 7, 7 with x of 200, 210, 220 gives value 7 at x 210.
    // An empty scan still counts and sets the time, but leaves the last value and x.
    const auto largest = std::max_element(y.begin(), y.end());
    if (largest != y.end()) {
      entry.value = *largest;
      const auto at = static_cast<std::size_t>(largest - y.begin());
      entry.x = at < x.size() ? x[at] : 0.0f;
    }
    if (!observer_) return result;
    event.hostFile = it->second.hostFile;
    event.units = entry.units;
  }
  // Outside the lock: the observer may take its time without holding up the polls.
  event.spectral = true;
  event.scanTime = scanTime;
  event.x = x;
  event.values = y;
  observer_->OnData(event);
  return result;
}

RawStoreResult RawTap::WriteChannelPoints(RawHandleId handle, int channel,
                                          std::span<const float> times,
                                          std::span<const float> values) {
  RawStoreResult result = next_->WriteChannelPoints(handle, channel, times, values);
  DataEvent event;
  {
    std::lock_guard lock(mutex_);
    const auto it = opens_.find(handle);
    // Channel numbers start at 1, so with two channels 0 and 3 are passed to the store but not
    // noted here.
    if (!result.ok || it == opens_.end() || channel < 1 ||
        static_cast<std::size_t>(channel) > it->second.entries.size() || values.empty())
      return result;
    LatestValue& entry =
        files_[it->second.hostFile][it->second.entries[static_cast<std::size_t>(channel - 1)]];
    entry.count += static_cast<long long>(values.size());
    entry.value = values.back();
    // Values without times leave the last known time in place.
    entry.time = times.empty() ? entry.time : times.back();
    if (!observer_) return result;
    event.hostFile = it->second.hostFile;
    event.channel = entry.channel;
    event.units = entry.units;
  }
  event.times = times;
  event.values = values;
  observer_->OnData(event);
  return result;
}

RawStoreResult RawTap::Close(RawHandleId handle, BYTE flag) {
  {
    std::lock_guard lock(mutex_);
    // Done whatever the store answers, so later writes on this handle are no longer noted. The
    // file's values stay readable through Latest.
    opens_.erase(handle);
  }
  return next_->Close(handle, flag);
}

}  // namespace inlet_run
