#pragma once
// Handles the controls create with new to name a raw-data file or channel set in the manager's
// commands. A handle may be deleted right after its close command is queued: the commands keep
// the handle's shared state, never the handle.

#include <memory>

#include "rawdata/RawDataStore.h"

namespace platform {
struct RawHandleState;
}

class CRawHandleBase {
 public:
  virtual ~CRawHandleBase();
  CRawHandleBase(const CRawHandleBase&) = delete;
  CRawHandleBase& operator=(const CRawHandleBase&) = delete;

  // Nonzero once the manager has opened the handle's file or channels; 0 again once it has
  // carried out the handle's close, or when the open failed.
  int IsOpen() const;

  // The identity the manager hands to its store for this handle.
  platform::RawHandleId Id() const;
  platform::RawHandleKind Kind() const;
  const std::shared_ptr<platform::RawHandleState>& State() const { return state_; }

 protected:
  CRawHandleBase(platform::RawHandleKind kind, int argument);

 private:
  std::shared_ptr<platform::RawHandleState> state_;
};

// One spectral channel (function) of a detector.
class CRawHandle : public CRawHandleBase {
 public:
  CRawHandle();
};

// A set of analog channels opened together; channels are numbered from 1 in the order given.
class CRawHandleChannel : public CRawHandleBase {
 public:
  explicit CRawHandleChannel(int argument);

 protected:
  CRawHandleChannel(platform::RawHandleKind kind, int argument);
};

// One analog channel of a detector.
class CRawHandleAnalog : public CRawHandleChannel {
 public:
  explicit CRawHandleAnalog(int argument);
};

// All readback channels of one pump or autosampler.
class CRawHandleReadback : public CRawHandleChannel {
 public:
  explicit CRawHandleReadback(int argument);
};
