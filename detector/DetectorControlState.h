#pragma once
// The detector control's private state and the state it shares with its worker threads. Only
// the control's own sources include this, and the tests that drive its worker threads directly.
//
// Sharing rule: what a worker thread touches lives in blocks held by shared pointers, so neither
// side can free it under the other. Flags and counters in them are atomics; the thread error text
// has a small lock of its own. The channel list and the raw-handle array of a run are handed to
// the data thread as shared snapshots: a LoadMethod during a live acquisition replaces the
// record's list without touching the thread's.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ComponentConnection.h"
#include "core/ControlSkeleton.h"
#include "detector/CorvanGenDetectorPlugInCtrl.h"
#include "instrument/InstrumentInterfaces.h"
#include "logging/InletEventLogger.h"
#include "platform/com/Marshal.h"
#include "platform/threading/Threading.h"
#include "rawdata/RawHandles.h"

class CInletRawDataManager;

// One raw handle per channel, null for a channel of a type that gets none.
using DetectorRawHandles = std::vector<std::unique_ptr<CRawHandleBase>>;
using DetectorChannelList = std::vector<ChannelDescription>;

// Shared by the host's thread and the data thread for the control's whole life.
struct DetectorThreadBlock {
  DetectorThreadBlock(LONG inlet, LONG detector) : inletNumber(inlet), detectorNumber(detector) {}

  const LONG inletNumber;
  const LONG detectorNumber;
  // Manual reset, initially not signalled: the host's only signal to the data thread.
  platform::Event stop{platform::EventReset::kManual, platform::EventInitialState::kNonSignaled};
  std::atomic<int> threadError{0};
  // Points (analog) or scans (spectral) of the run's first channel.
  std::atomic<int> scanCount{0};
  // Set by the data thread on the first packet of a run that carries bytes.
  std::atomic<bool> dataReceived{false};

  void SetThreadError(const std::string& text) {
    {
      std::lock_guard lock(textMutex);
      threadErrorText = text;
    }
    threadError.store(1);
  }
  std::string ThreadErrorText() const {
    std::lock_guard lock(textMutex);
    return threadErrorText;
  }

 private:
  mutable std::mutex textMutex;
  std::string threadErrorText;  // guarded by textMutex
};

// Shared by the host's thread and every trigger thread.
struct DetectorTriggerBlock {
  std::atomic<int> triggerError{0};
};

// What one data thread works from; fixed before the thread starts.
struct DetectorDataThreadRun {
  std::shared_ptr<DetectorThreadBlock> block;
  std::shared_ptr<const DetectorChannelList> channels;
  std::shared_ptr<DetectorRawHandles> handles;
  CInletRawDataManager* manager = nullptr;  // the host's; outlives the control
  ComPtr<IStream> stream;                   // the instrument interface marshalled for the thread
  // What the thread waits on between passes; null: the block's stop event.
  platform::WaitableObject* stopWait = nullptr;

  platform::WaitableObject& StopWait() const { return stopWait ? *stopWait : block->stop; }
};

// What one trigger thread works from.
struct DetectorTriggerThreadRun {
  std::shared_ptr<DetectorTriggerBlock> block;
  // Set when the acquisition ends before the host's inlet status left its waiting value: the
  // thread then ends without touching the detector.
  std::shared_ptr<std::atomic<bool>> cancel;
  ComPtr<IStream> stream;
};

class DetectorControlState : public ControlSkeleton {
 public:
  DetectorControlState(LONG inlet, LONG detector, const std::string& key);

  std::shared_ptr<DetectorRawHandles> rawHandles;
  std::int32_t timerStart = 0;
  std::int32_t timerLength = 0;
  std::u16string methodText;
  int lampState = 0;
  int acquisitionStarted = 0;
  std::unique_ptr<platform::Thread> dataThread;
  std::unique_ptr<platform::Thread> triggerThread;
  std::shared_ptr<std::atomic<bool>> triggerCancel;
  int simultaneousSamples = 0;
  std::shared_ptr<const DetectorChannelList> channels = std::make_shared<DetectorChannelList>();
  const LONG inletNumber;
  const LONG detectorNumber;
  CInletRawDataManager* rawDataManager = nullptr;  // the host's
  std::shared_ptr<DetectorThreadBlock> threadBlock;
  std::shared_ptr<DetectorTriggerBlock> triggerBlock = std::make_shared<DetectorTriggerBlock>();
  std::string rawFileName;
  bool showAllErrors = false;
  bool acquiring = false;

  // The host thread's own proxies of the component, so that its calls are serialised with the
  // worker threads' (null when they could not be made: the connection's interfaces serve).
  ComPtr<IInstrument> hostInstrument;
  ComPtr<IDetector> hostDetector;
  ComPtr<ISystemInstrumentProxy> hostProxy;

  IInstrument* Instrument() const {
    return hostInstrument ? hostInstrument.Get() : connection.Instrument();
  }
  IDetector* Detector() const { return hostDetector ? hostDetector.Get() : connection.Detector(); }
  ISystemInstrumentProxy* SystemProxy() const {
    return hostProxy ? hostProxy.Get() : connection.SystemProxy();
  }
  // Takes the host thread's proxies after a connection; falls back to the direct interfaces.
  void TakeHostProxies();
  void ReleaseInterfaces();
  void Debug(const char* text) { logger.Log(LogType::Information, LogLevel::Debug, text); }
};

// The trigger thread's body; 0.
DWORD DetectorTriggerThread(const std::shared_ptr<DetectorTriggerThreadRun>& run);

// Texts and numbers the control's sources share.
namespace detector_ctrl {
inline constexpr const char* kLoggerName = "CCorvanGenDetectorPlugInCtrl";
inline constexpr const char* kNoDataText = "No data was acquired on detector.";
// The latched text when the trigger thread failed and the data thread left no text of its own.
inline constexpr const char* kTriggerFailureText =
    "The software trigger thread could not reach the detector.";
inline constexpr DWORD kPollIntervalMs = 10;
inline constexpr int kReadinessTimeoutS = 60;
}  // namespace detector_ctrl
