#pragma once
// The autosampler as the host drives it: a CAutoSampler that turns each host call into calls on
// the sampler's instrument-control component, reached through the shared connection protocol.
// It reports the sampler's state and the plates its elevator has taken away, loads its methods,
// describes the sample bed to the component, validates and injects each sample (telling the
// sampler the next one too, so it can prepare ahead), prints its method into the experiment
// record and carries its readback channels into the run's raw data file.
//
// Every host-facing operation returns 1 for success and 0 for failure and never throws. Once a
// failure is latched, ReadStatus reports it without asking the component, until Initialise runs
// again. No operation waits: each is one synchronous round of component calls.

#include <memory>
#include <string>

#include "core/AutoSampler.h"
#include "core/ReadbackChannels.h"
#include "platform/Types.h"

class AutosamplerControlState;

class CCorvanGenAutosamplerPlugInCtrl : public CAutoSampler {
 public:
  // GetData calls allowed to one readback channel in one GetChannelData. A component that never
  // reports an empty channel would otherwise hold the host's poll for ever; what is left stays
  // with the component for the next poll.
  static constexpr int kMaxReadbackReadsPerPoll = ::kMaxReadbackReadsPerPoll;

  // `instrumentKey` names the instrument under SOFTWARE\Corvan\Instruments.
  explicit CCorvanGenAutosamplerPlugInCtrl(const std::string& instrumentKey);
  // For hosts that construct every device with its inlet number: an autosampler's system proxy
  // always serves inlet 1, so the number is not used.
  CCorvanGenAutosamplerPlugInCtrl(LONG inletNumber, const std::string& instrumentKey);
  ~CCorvanGenAutosamplerPlugInCtrl() override;

  int InitialiseComms() override;
  int Initialise() override;
  int GenericOp(DWORD code, LONG parameter) override;
  int ReadStatus(CInletSystemStatus& status) override;
  // Sends the method to the component and opens its readback channels in the run's raw file.
  int LoadMethod(const std::string& name, const std::string& hplcPath) override;
  int LoadMethod(const std::string& name) override;
  // Injects the registry's default volume from its default vial.
  int StartMethod() override;
  // The name is not used: as StartMethod().
  int StartMethod(const std::string& name) override;
  // Validates, and injects only a valid sample. A failed validation returns 1: the host learns of
  // it from the error latched for the next ReadStatus.
  int StartMethod(const std::string& name, const std::string& position, float volume) override;
  using CAutoSampler::StartMethod;
  int StopMethod() override;
  int CloseDownComms() override;
  int WriteExpRecord(CGenericExpRecord& record, const std::string& name, std::string& hplcPath,
                     eRunType runType) override;
  int WriteExpRecord(CGenericExpRecord& record, const std::string& name) override;
  // Keeps the first non-null manager for the control's life; the manager must outlive it.
  void InitialiseRawDataManager(CInletRawDataManager* manager) override;
  int Injecting() override;
  int MethodRunning() override;
  int PostRunning() override;
  int NotReady(std::string& text) override;
  int Error(std::string& text) override;

  // Composes the failure text, latches it as the error and logs it.
  void FailedMessage(HRESULT result, const char* what);
  // Highest level (0 to 3) of the component's error list, whose lines go onto the error text.
  int GetAlarm();

  // The current bed as the bed-layout document the component is given (16-bit XML text; see
  // BedLayoutXml). A bed that cannot be read is written as a bed without plates.
  void CopyRackPlateInfoToXML(std::u16string& out);

  // Hands the bed layout to the component and has it check the vial and volume. 1 when the
  // sample is valid (or the component cannot be told the bed), 0 after a latched failure.
  int ValidateSampleParameters(const std::u16string& vial, const StartMethodParams& params);
  // Draws the sample, with the run list's next sample for injecting ahead. 1 when the component
  // took the injection, 0 after a latched failure.
  int StartInjection(const StartMethodParams& params);

  // Copies what the readback channels hold into the raw data file while they are open, with at
  // most kMaxReadbackReadsPerPoll reads per channel.
  // `last`: the read before the channels close, whose failure latches an error (the values the
  // component still holds are lost).
  void GetChannelData(bool last = false);
  // Closes the readback channels (always when `forcedClose`) and clears the running flag.
  void CloseRawHandle(bool forcedClose);

 private:
  std::unique_ptr<AutosamplerControlState> m_state;

  // Describes the method's readback channels and opens them for the sample being acquired.
  void SetUpReadbackChannels(const std::u16string& methodXml);
};
