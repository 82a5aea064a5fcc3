#pragma once
// How a plug-in control opens, identifies, holds and releases its instrument-control component,
// reports the component's failures and reads its error list. One implementation, configured by
// the control's ConnectionProfile. Everything runs on the host's thread; nothing throws.

#include <functional>
#include <string>

#include "core/ConnectionProfile.h"
#include "instrument/InstrumentInterfaces.h"
#include "logging/InletEventLogger.h"
#include "platform/com/Com.h"

class CIEEEControl;

class ComponentConnection {
 public:
  // `logger` is the control's own and outlives the connection.
  ComponentConnection(const ConnectionProfile& profile, CInletEventLogger& logger,
                      std::string instrumentKey, LONG inletNumber);
  ~ComponentConnection();
  ComponentConnection(const ComponentConnection&) = delete;
  ComponentConnection& operator=(const ComponentConnection&) = delete;

  // Creates and identifies the component (after the control's own entry steps). Returns 1 on
  // success, 0 after FailedMessage or a log line.
  int Connect();

  // Composes the failure text, latches it as the error and logs it.
  void FailedMessage(HRESULT result, const char* what);
  // Highest level of the component's error list (0 to 3), whose lines are appended to the error
  // text; 0 when the list cannot be read.
  int GetAlarm();

  // Exclusive-control requests and releases; a run-without-injection request goes to
  // `runNoInject` (with the method name, or null for none) when the profile handles it. Returns 1.
  using RunNoInjectHandler = std::function<void(const std::string* methodName)>;
  int GenericOp(UINT code, LONG parameter, const RunNoInjectHandler& runNoInject = {});

  // Gives the GPIB controller back, if one was obtained. Returns 1.
  int CloseDownComms();

  // Asks the component to give up exclusive control; logs `successLog` (Information, Trace)
  // when it did. For the destructors.
  void ReleaseExclusiveQuietly(const char* successLog);
  // Releases the data interface alone, for controls that give it up before the others.
  void ReleaseDetector() { m_detector.Reset(); }
  // Releases the interfaces: system proxy, then data interface and autosampler interface, then
  // the instrument interface.
  void ReleaseInterfaces();

  // Connection state the control reads and, for the error latch, writes.
  const std::string& InstrumentKey() const { return m_key; }
  LONG InletNumber() const { return m_inletNumber; }
  // "Zephane" for a direct component; otherwise what the profile says.
  const std::string& ComponentKind() const { return m_kind; }
  const std::string& Configuration() const { return m_configuration; }
  int SolventCount() const { return m_solventCount; }

  IInstrument* Instrument() const { return m_instrument.Get(); }
  ISystemInstrumentProxy* SystemProxy() const { return m_proxy.Get(); }
  IDetector* Detector() const { return m_detector.Get(); }
  IAutosampler* Autosampler() const { return m_autosampler.Get(); }
  CIEEEControl* Gpib() const { return m_gpib; }

  bool ErrorLatched() const { return m_errorLatch != 0; }
  const std::string& ErrorText() const { return m_errorText; }
  void LatchError(const std::string& text) {
    m_errorLatch = 1;
    m_errorText = text;
  }
  void ClearErrorLatch() { m_errorLatch = 0; }
  std::string& MutableErrorText() { return m_errorText; }

 private:
  bool ReportRegistryFailure(const RegistryFailure& failure, LONG readerCode);
  LONG InletNumberForProxy() const;

  const ConnectionProfile& m_profile;
  CInletEventLogger& m_logger;
  const std::string m_key;
  const LONG m_inletNumber;
  std::string m_kind;
  std::string m_configuration;
  int m_solventCount = 0;
  HRESULT m_lastResult = S_OK;  // of the last component call

  ComPtr<IInstrument> m_instrument;
  ComPtr<ISystemInstrumentProxy> m_proxy;
  ComPtr<IDetector> m_detector;
  ComPtr<IAutosampler> m_autosampler;
  CIEEEControl* m_gpib = nullptr;  // owned by the GPIB library until released

  int m_errorLatch = 0;
  std::string m_errorText;
};
