#pragma once
// The LC pump as the host drives it: a CPump that turns each host call into calls on the pump's
// instrument-control component, reached through the shared connection protocol. It reports the
// pump's state, flow, composition and pressure, loads and runs its methods, prints them into the
// experiment record and carries the pump's readback channels into the run's raw data file.
//
// Every host-facing operation returns 1 for success and 0 for failure and never throws. Before a
// successful Initialise there is no component: ReadStatus reports "not created", SwitchPump,
// StopMethod and LoadMethod return 0, StartMethod() only logs.

#include <memory>
#include <string>

#include "core/Pump.h"
#include "core/ReadbackChannels.h"
#include "platform/Types.h"

class PumpControlState;

class CCorvanGenPumpPlugInCtrl : public CPump {
 public:
  // GetData calls allowed to one readback channel in one GetChannelData. A component that never
  // reports an empty channel would otherwise hold the host's poll for ever. 100 reads of 10000
  // bytes carry 250000 values, minutes of backlog even at 1000 values per second; what is left
  // stays with the component for the next poll.
  static constexpr int kMaxReadbackReadsPerPoll = ::kMaxReadbackReadsPerPoll;

  // `inletNumber` is passed on to the system proxy; `instrumentKey` names the instrument under
  // SOFTWARE\Corvan\Instruments.
  CCorvanGenPumpPlugInCtrl(LONG inletNumber, const std::string& instrumentKey);
  ~CCorvanGenPumpPlugInCtrl() override;

  int InitialiseComms() override;
  int Initialise() override;
  int GenericOp(DWORD code, LONG parameter) override;
  int ReadStatus(CInletSystemStatus& status) override;
  // Blocks for 10 s of clock time after the request, whatever its outcome.
  int SwitchPump(Switch value) override;
  // Blocks until the pump is ready to trigger, fails, or reports state 0 or 6.
  int LoadMethod(const std::string& name, const std::string& hplcPath) override;
  int LoadMethod(const std::string& name) override;
  int StartMethod() override;
  // Loads `name` and triggers; returns 1 whatever the load gave.
  int StartMethod(const std::string& name) override;
  int StopMethod() override;
  int CloseDownComms() override;
  // Reads `path` as it stands (no extension added); 1 with the first RunTime found, else 0.
  int GetMethodLength(const std::string& path, float& length) override;
  int WriteExpRecord(CGenericExpRecord& record, const std::string& name, std::string hplcPath,
                     eRunType runType) override;
  int WriteExpRecord(CGenericExpRecord& record, const std::string& name) override;
  // Keeps the first non-null manager for the control's life; the manager must outlive it.
  void InitialiseRawDataManager(CInletRawDataManager* manager) override;
  int PumpOn() override;
  int MethodRunning() override;
  int PostRunning() override;
  int NotReady(std::string& text) override;
  int Error(std::string& text) override;

  // Composes the failure text, latches it as the error and logs it.
  void FailedMessage(HRESULT result, const char* what);
  // Highest level (0 to 3) of the component's error list, whose lines go onto the error text.
  int GetAlarm();
  // Takes flow, composition A and B, run time and pressure from the pump's status XML. 0 when
  // the text of a present element cannot be read, else 1.
  int ProcessStatusDetail(const std::u16string& statusXml);
  // Copies what the readback channels hold into the raw data file while they are open, with at
  // most kMaxReadbackReadsPerPoll reads per channel; a channel that reaches the bound is logged
  // as a Warning and read on at the next call.
  // `last`: the read before the channels close, whose failure latches an error (the values the
  // component still holds are lost).
  void GetChannelData(bool last = false);
  // Closes the readback channels (always when `forcedClose`) and clears the running flag.
  void CloseRawHandle(bool forcedClose);
  // The component's raw status XML for the solvent monitor; true when it answered.
  bool GetSolventMonitorStatusDetail(std::u16string& statusXml);
  // Sets the method up, waits for method conditions and ready-to-trigger, then opens the
  // readback channels. `methodXml` stays the caller's.
  int DoLoadMethod(const std::u16string& methodXml);

 private:
  std::unique_ptr<PumpControlState> m_state;
};
