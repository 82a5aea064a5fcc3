#pragma once
// The LC UV/PDA detector as the host drives it: a CUVDetector that turns each host call into
// calls on the detector's instrument-control component, reached through the shared connection
// protocol, and carries the detector's channels into the run's raw data files.
//
// Per run the host calls LoadMethod, InitialiseNewDataAcquisition, PreStartDataAcquisition,
// StartMethod, ReadStatus polls, StopMethod or FinishMethod, TerminateDataAcquisition. While a
// run is acquired a data thread fetches each channel's packets every 200 ms and, unless the
// detector is started by a contact-closure wire, a trigger thread starts the detector when the
// host's inlet status says so. The threads report failures through flags that the next
// ReadStatus turns into the error latch.
//
// Every host-facing operation returns 1 for success and 0 for failure and never throws. The
// raw-data manager given to InitialiseRawDataManager must outlive the control.

#include <memory>
#include <string>

#include "core/UVDetector.h"
#include "platform/Types.h"

class CRawHandleBase;
struct DetectorDataThreadRun;

class DetectorControlState;

class CCorvanGenDetectorPlugInCtrl : public CUVDetector {
 public:
  // The most samples the host acquires at once with one detector; the control does not use it.
  static const LONG MAX_SAMPLES;

  // `inletNumber` goes to the system proxy when the host runs several inlets; `detectorNumber`
  // appears in channel names and the status log; `instrumentKey` names the instrument under
  // SOFTWARE\Corvan\Instruments.
  CCorvanGenDetectorPlugInCtrl(LONG inletNumber, LONG detectorNumber,
                               const std::string& instrumentKey);
  ~CCorvanGenDetectorPlugInCtrl() override;
  CCorvanGenDetectorPlugInCtrl(const CCorvanGenDetectorPlugInCtrl&) = delete;
  CCorvanGenDetectorPlugInCtrl& operator=(const CCorvanGenDetectorPlugInCtrl&) = delete;

  /* 1 */ int InitialiseComms() override;
  /* 2 */ int Initialise() override;
  /* 3 */ int GenericOp(DWORD code, LONG parameter) override;
  /* 4 */ int ReadStatus(CInletSystemStatus& status) override;
  /* 5 */ int SwitchLamp(Switch value) override;
  /* 6 */ int LoadMethod(const std::string& name, const std::string& hplcName) override;
  /* 7 */ int LoadMethod(const std::string& name) override;
  /* 8 */ int StartMethod() override;
  // Triggers as StartMethod() does; returns 1 whatever that gave.
  /* 9 */ int StartMethod(const std::string& name) override;
  /* 10 */ int StopMethod() override;
  // Stops as StopMethod does; 0 also when a sample was acquired and no packet carried data.
  /* 11 */ int FinishMethod() override;
  /* 13 */ int CloseDownComms() override;
  // Keeps the first non-null manager for the control's life.
  /* 14 */ void InitialiseRawDataManager(CInletRawDataManager* manager) override;
  /* 15 */ int EndDataAcquisition() override;
  /* 16 */ int InitialiseNewDataAcquisition(const std::string& rawFileName,
                                            const std::string& text) override;
  // Waits up to 60 s each for method conditions and ready-to-trigger, opens the raw channels and
  // starts the threads. Refused while the data thread of an earlier run has not ended.
  /* 17 */ int PreStartDataAcquisition() override;
  /* 18 */ int ReadData() override;
  // Stops the threads, waiting up to 5000 ms for the data thread to end.
  /* 19 */ int TerminateDataAcquisition() override;
  /* 20 */ int ResetDataAcquisition() override;
  /* 21 */ int ReadBufferReady() override;
  /* 22 */ int WriteExpRecord(CGenericExpRecord& record, const std::string& name,
                              std::string& hplcName, eRunType runType) override;
  /* 23 */ int WriteExpRecord(CGenericExpRecord& record, const std::string& name) override;
  /* 24 */ int LampOn() override;
  /* 25 */ int MethodRunning() override;
  /* 26 */ int PostRunning() override;
  /* 27 */ int NotReady(std::string& text) override;
  /* 28 */ int Error(std::string& text) override;

  // Composes the failure text, latches it as the error and logs it.
  void FailedMessage(HRESULT result, const char* what);
  // Highest level (0 to 3) of the component's error list, whose lines go onto the error text.
  int GetAlarm();
  // Reads the status detail for the lamp state.
  void ReadStatusDetail();
  // 1 when the detail says the lamp is on or the detector is ready.
  int GetLampState(const std::string& detail);
  // The instrument's label, or a text saying there is none.
  std::string GetMakeAsText();
  // Takes and gives back exclusive control of the instrument.
  void DisableInstrumentPanel();
  void EnableInstrumentPanel();
  // A one-shot timer on the clock, in whole seconds.
  void SetTimeout(int seconds);
  int TimerExpired();
  // The raw data file of host sample `sample` (> 0); the result of the run-data lookup, or 0.
  int GetAcqInfoForSample(int sample, std::string& fileName);
  int AbortAcquisition();
  // Queues a close (flag 0) for every non-null handle when a raw-data manager is stored.
  void CloseRawHandles(CRawHandleBase* const* handles, int count);

  // The data thread's body (see CorvanGenDetectorPlugInCtrlDataThread.cpp); 0 after a normal
  // end, -1 when it could not reach the component.
  static DWORD GenericDataThread(const std::shared_ptr<DetectorDataThreadRun>& run);

 private:
  // Sends the loaded method text and fetches the method's channels.
  int DoLoadMethod();

  std::unique_ptr<DetectorControlState> m_state;
};
