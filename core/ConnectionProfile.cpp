/*
 * Fills one settings record per control, which ComponentConnection reads while connecting,
 * reporting failures and handling host requests. Each record is built on the first call of its
 * accessor and then shared unchanged. Members without a default, such as proxyClass, methodWords,
 * identifyLog and the GPIB failure fields, hold no usable value until set, so each builder must
 * assign them.
 */
#include "core/ConnectionProfile.h"

#include "logging/LogTypes.h"

namespace {

// With no words for FailedMessage, this failure is logged without setting the error latch, and the
// last field has no effect.
constexpr RegistryFailure kLoggedClsidFailure{"Could not Read the component CLSID.", nullptr,
                                              false};
// This one is both logged and latched; false selects the last component result instead of the
// reader's code.
constexpr RegistryFailure kLoggedModelFailure{"Could not Read the component Model.",
                                              "GetInstrumentModel", false};
constexpr RegistryFailure kLoggedInterfaceFailure{"Could not Read the interface type.",
                                                  "GetInstrumentInterface", false};

ConnectionProfile MakePump() {
  ConnectionProfile p;
  p.proxiedKinds = {"SYSTEM"};
  p.proxyClass = CLSID_PumpSystemProxy;
  p.inletNumber = InletNumberRule::kConstructorArgument;
  // A "SYSTEM" pump therefore has an empty kind marker. "GCSYSTEM" is not in the pump's list, so
  // such a type would be created directly and marked "Zephane".
  p.markerNamesProxyKind = false;
  p.readsSolventCount = true;
  p.detector = InterfaceNeed::kOptional;
  // Unlike the shared CLSID failure above, this sets the error latch and passes on the reader's
  // code, without a separate log line.
  p.clsidFailure = {nullptr, "GetInstrumentCLSID", true};
  p.modelFailure = {nullptr, "GetInstrumentModel", true};
  p.interfaceFailure = {"Could not Read the interface type.", "GetInstrumentInerface", false};
  p.methodWords = "Pump method  %s";
  p.failedMessageLog = "FailedMessage()'%s'";
  // Connect supplies the configuration text and then the option, so %s must come before %d in each
  // identifyLog.
  p.identifyLog = "Identify() HVR method called with params:\nstrInstConfig %s\tOption:%d";
  p.gpibCode = kGpibPumpCode;
  p.gpibAddressFailureType = LogType::Error;
  p.gpibAddressFailureLog = "Could not Read the pump GPIB board address .";
  // The other rows keep the default false, so their controls' GenericOp ignores a
  // run-without-injection request.
  p.handlesRunNoInject = true;
  return p;
}

ConnectionProfile MakeAutosampler() {
  ConnectionProfile p;
  p.proxiedKinds = {"SYSTEM", "GCSYSTEM"};
  p.proxyClass = CLSID_AutosamplerSystemProxy;
  p.inletNumber = InletNumberRule::kOne;
  // Connect fails if the component does not offer IAutosampler, while a missing IDetector is
  // accepted.
  p.autosampler = InterfaceNeed::kRequired;
  p.detector = InterfaceNeed::kOptional;
  p.clsidFailure = kLoggedClsidFailure;
  p.modelFailure = kLoggedModelFailure;
  p.interfaceFailure = kLoggedInterfaceFailure;
  p.methodWords = "Autosampler method  %s";
  p.failedMessageLog = "FailedMessage: '%s'";
  p.identifyLog = "Identify() called with parameters %s and %d";
  p.gpibAddressFailureType = LogType::FatalError;
  p.gpibAddressFailureLog = "Could not Read the sampler GPIB board address .";
  // The arguments are the granted flag and then the holder, so a replacement text must keep %d
  // before %s.
  p.exclusiveLog =
      "RequestExclusive() HVR method returned with output param:bGranted:%d\tbstrHolder:%s";
  return p;
}

ConnectionProfile MakeDetector() {
  ConnectionProfile p;
  p.proxiedKinds = {"SYSTEM", "GCSYSTEM"};
  p.proxyClass = CLSID_DetectorSystemProxy;
  p.inletNumber = InletNumberRule::kOneUnlessSimultaneousInlets;
  // Raises the default from optional: without IDetector, Connect returns 0.
  p.detector = InterfaceNeed::kRequired;
  p.clsidFailure = kLoggedClsidFailure;
  p.modelFailure = kLoggedModelFailure;
  p.interfaceFailure = kLoggedInterfaceFailure;
  p.createWhat = "CoCreateInstance";
  p.proxyQueryWhat = "QueryInterface: IID_ISystemInstrumentProxy";
  p.setClsidWhat = "SetComponentCLSID:";
  p.methodWords = "Detector method  %s";
  p.failedMessageLog = "FailedMessage: '%s'";
  p.identifyLog = "Identify() HVR method called with params:\nstrInstConfig:%s\tOption:%d";
  p.afterIdentifyLog = "CoCreateInstance successfull\n";
  p.gpibAddressFailureType = LogType::FatalError;
  p.gpibAddressFailureLog = "Could not Read the detector GPIB board address.";
  p.exclusiveLog =
      "RequestExclusive() HVR method returned with output param\n:bGranted:%d\tbstrHolder:%s";
  return p;
}

ConnectionProfile MakeGC() {
  ConnectionProfile p;
  p.proxiedKinds = {"GCSYSTEM"};
  p.proxyClass = CLSID_GCSystemProxy;
  p.inletNumber = InletNumberRule::kOne;
  // Overrides the optional default, so the interface is not even queried and Detector() stays
  // null.
  p.detector = InterfaceNeed::kNone;
  p.clsidFailure = kLoggedClsidFailure;
  p.modelFailure = kLoggedModelFailure;
  p.interfaceFailure = {nullptr, "GetInstrumentInterface", false};
  p.proxyQueryWhat = "QueryInterface: IID_ISystemInstrumentProxy";
  p.setClsidWhat = "SetComponentCLSID:";
  p.methodWords = "Detector method  %s";
  p.failedMessageLog = "FailedMessage: '%s'";
  p.identifyLog = "Identify() called with parameters %s and %d";
  p.gpibAddressFailureType = LogType::FatalError;
  p.gpibAddressFailureLog = "Could not Read the detector GPIB board address .";
  return p;
}

}  // namespace

// Returns a reference to a static because ComponentConnection stores the reference; a temporary
// copy would leave it dangling. The other three accessors follow the same rule.
const ConnectionProfile& PumpConnectionProfile() {
  static const ConnectionProfile profile = MakePump();
  return profile;
}
const ConnectionProfile& AutosamplerConnectionProfile() {
  static const ConnectionProfile profile = MakeAutosampler();
  return profile;
}
const ConnectionProfile& DetectorConnectionProfile() {
  static const ConnectionProfile profile = MakeDetector();
  return profile;
}
const ConnectionProfile& GCConnectionProfile() {
  static const ConnectionProfile profile = MakeGC();
  return profile;
}
