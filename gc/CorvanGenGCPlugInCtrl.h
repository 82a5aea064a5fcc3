#pragma once
// The gas chromatograph as the host drives it: a CGCSystem that turns each host call into calls
// on the GC's instrument-control component, reached through the shared connection protocol. It
// reports the GC's state, pressures, flows, oven temperature and run time, switches the GC on
// and off, loads, starts and stops its methods, reads a method's run time and prints the method
// into the experiment record. Each poll also hands the GC's additional status to the host's inlet
// editor window.
//
// Every host-facing operation returns 1 for success and 0 for failure and never throws. Once a
// failure is latched, ReadStatus reports it without asking the component, until Initialise runs
// again. No operation waits: each is one synchronous round of component calls.

#include <memory>
#include <string>
#include <string_view>

#include "core/DeviceTypes.h"
#include "core/GCSystem.h"
#include "platform/Types.h"

class GCControlState;

class CCorvanGenGCPlugInCtrl : public CGCSystem {
 public:
  // `instrumentKey` names the instrument under SOFTWARE\Corvan\Instruments. The number is
  // accepted for hosts that construct every device with one; a GC's system proxy always serves
  // inlet 1, so it is not used.
  explicit CCorvanGenGCPlugInCtrl(LONG number = 1, const std::string& instrumentKey = {});
  explicit CCorvanGenGCPlugInCtrl(const std::string& instrumentKey);
  ~CCorvanGenGCPlugInCtrl() override;
  CCorvanGenGCPlugInCtrl(const CCorvanGenGCPlugInCtrl&) = delete;
  CCorvanGenGCPlugInCtrl& operator=(const CCorvanGenGCPlugInCtrl&) = delete;

  int InitialiseComms() override;
  int Initialise() override;
  int GenericOp(DWORD code, LONG parameter) override;
  int ReadStatus(CInletSystemStatus& status) override;
  // Runs the GC's On or Off function; on success GCOn answers the value until the next poll.
  int SwitchGC(Switch value) override;
  // Sends the method file's document to the component (the instrument's extension added).
  int LoadMethod(const std::string& name) override;
  // Enables and triggers the run.
  int StartMethod() override;
  // LoadMethod(name), then StartMethod(); 1 whatever they answer (a failure is latched for the
  // next ReadStatus).
  int StartMethod(const std::string& name) override;
  // Stops the GC and gives back exclusive control; 1 even when Stop fails (that is latched).
  int StopMethod() override;
  int CloseDownComms() override;
  // The number in the method file's /*/RunTime; 0, with `length` unchanged, when the file,
  // the element or a finite number is missing.
  int GetMethodLength(const std::string& name, float& length) override;
  // The label, then the component's printed method.
  int WriteExpRecord(CGenericExpRecord& record, const std::string& name) override;
  int GCOn() override;
  int MethodRunning() override;
  // Always 1; PostRunning's figure reaches the host through the status record instead.
  int PostRunning() override;
  // Always 1; the text is not touched.
  int NotReady(std::string& text) override;
  int Error(std::string& text) override;

  // Composes the failure text, latches it as the error and logs it.
  void FailedMessage(HRESULT result, const char* what);
  // Highest level of the component's error list, whose lines go onto the error text.
  eErrorLevel GetAlarm();
  // Reads a status detail document into the control's values: readiness (by text search),
  // prep run, pressures, flows, cryo time-out, run time remaining, oven temperature and post run.
  // A value whose element is missing keeps its previous value; a number element is read as its
  // leading decimal number, 0 when it starts with none. 0 when the text is not XML, else 1.
  int ProcessStatusDetail(const std::u16string& detail);
  // The same for the detail as UTF-8, which the poll has at hand for its log line already.
  int ProcessStatusDetail(std::string detail);

 private:
  std::unique_ptr<GCControlState> m_state;

  // Both ProcessStatusDetail forms end here.
  int ReadStatusDetail(std::string_view detail);
  // Fills the host's record and the additional status from the values, and sends the latter to
  // the host's inlet editor window.
  void PublishStatusDetail(CInletSystemStatus& status);
};
