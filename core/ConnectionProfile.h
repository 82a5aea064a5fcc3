#pragma once
// What each plug-in control does differently when it connects to its instrument-control
// component. The connection protocol (ComponentConnection) is one piece of code; a control hands
// it its row.

#include <string>
#include <vector>

#include "platform/com/Com.h"

// The system proxy classes, one per control; each forwards to the instrument component it is
// given with SetComponentCLSID.
inline constexpr CLSID CLSID_PumpSystemProxy =
    platform::GuidLiteral("{A4C27E90-3B1D-4F58-9E06-71D2B8C45A01}");
inline constexpr CLSID CLSID_AutosamplerSystemProxy =
    platform::GuidLiteral("{A4C27E90-3B1D-4F58-9E06-71D2B8C45A02}");
inline constexpr CLSID CLSID_DetectorSystemProxy =
    platform::GuidLiteral("{A4C27E90-3B1D-4F58-9E06-71D2B8C45A03}");
inline constexpr CLSID CLSID_GCSystemProxy =
    platform::GuidLiteral("{A4C27E90-3B1D-4F58-9E06-71D2B8C45A04}");

// GPIB instrument codes passed to CIEEEControl::InitialiseComms.
inline constexpr int kGpibPumpCode = 0;
inline constexpr int kGpibInstrumentCode = 2;

// How a registry reader's failure is reported: an optional (Error, Debug) log line, then an
// optional FailedMessage with the words given, carrying either the reader's own code or the
// result of the last component call.
struct RegistryFailure {
  const char* logText = nullptr;
  const char* failedWhat = nullptr;
  bool withReaderCode = true;
};

enum class InletNumberRule {
  kConstructorArgument,
  kOne,
  // 1 while the host runs fewer than two inlets at once, else the constructor argument.
  kOneUnlessSimultaneousInlets,
};

enum class InterfaceNeed { kNone, kOptional, kRequired };

struct ConnectionProfile {
  // Instrument types reached through the system proxy (compared case-sensitively).
  std::vector<std::string> proxiedKinds;
  CLSID proxyClass;
  InletNumberRule inletNumber = InletNumberRule::kOne;
  // The kind marker: "Zephane" for a direct component; for one reached through the proxy either
  // empty or the instrument type itself.
  bool markerNamesProxyKind = true;
  bool readsSolventCount = false;

  InterfaceNeed detector = InterfaceNeed::kOptional;
  InterfaceNeed autosampler = InterfaceNeed::kNone;

  RegistryFailure clsidFailure;
  RegistryFailure modelFailure;
  RegistryFailure interfaceFailure;

  // FailedMessage words.
  const char* createWhat = "CoCreateInstance: IInstrument interface";
  const char* proxyQueryWhat = "SystemInStrumentProxy:QueryInterface()";
  const char* setClsidWhat = "SystemInStrumentProxy:SetComponentCLSID:";
  const char* interfaceQueryWhat = "QueryInterface";
  const char* methodWords;       // "Pump method  %s"
  const char* failedMessageLog;  // "FailedMessage()'%s'"

  const char* identifyLog;                 // (Information, Trace) before Identify
  const char* afterIdentifyLog = nullptr;  // (Information, Trace) after a successful Identify
  // (Information, Trace) after a successful RequestExclusive: the granted flag, the holder.
  const char* exclusiveLog =
      "RequestExclusive() HVR method returned with output param:\nbGranted:%d\tbstrHolder:%s";

  int gpibCode = kGpibInstrumentCode;
  int gpibAddressFailureType;  // message type of the log line below
  const char* gpibAddressFailureLog;

  bool handlesRunNoInject = false;
};

// The rows of the four controls.
const ConnectionProfile& PumpConnectionProfile();
const ConnectionProfile& AutosamplerConnectionProfile();
const ConnectionProfile& DetectorConnectionProfile();
const ConnectionProfile& GCConnectionProfile();
