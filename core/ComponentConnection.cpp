/*
 * Connects a control to its instrument component by reading the registry, creating the component
 * directly or through a system proxy, and identifying it; a GPIB controller is set up last where
 * the interface type asks for one. The profile decides at each branch which class, interfaces and
 * messages apply. Failures passed to FailedMessage are latched with their text, so the control can
 * query them afterwards, while some registry failures are only logged. Calls made before a
 * successful Connect find a null instrument pointer or one not yet identified, so the methods that
 * use it test it for null first.
 */
#include "core/ComponentConnection.h"

#include <array>

#include "core/InstrumentConfiguration.h"
#include "platform/com/ComponentRegistry.h"
#include "platform/com/MessageFilter.h"
#include "platform/host/GlobalAtoms.h"
#include "platform/host/Gpib.h"
#include "platform/host/InletMessages.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/InstrumentMessages.h"
#include "platform/text/Numbers.h"
#include "platform/text/Text.h"
#include "requestor/eVaneRequestor.h"

namespace {

constexpr DWORD kMessagePendingDelayMs = 30000;
constexpr DWORD kRetryReplyMs = 1000;
constexpr LONG kEthernetOption = 0x40000001;
constexpr int kAtomNameBuffer = 500;

const char* AlarmLevelName(LONG level) {
  switch (level) {
    case 0:
      return "None";
    case 1:
      return "Info";
    case 2:
      return "Warning";
    case 3:
      return "Fatal";
    default:
      return "?";
  }
}

}  // namespace

// Only stores its arguments; nothing is opened until Connect. The profile is kept by reference and
// must outlive this object.
ComponentConnection::ComponentConnection(const ConnectionProfile& profile,
                                         CInletEventLogger& logger, std::string instrumentKey,
                                         LONG inletNumber)
    : m_profile(profile),
      m_logger(logger),
      m_key(std::move(instrumentKey)),
      m_inletNumber(inletNumber) {}

// The component is released before the GPIB controller is given back, the same order as at the
// start of Connect.
ComponentConnection::~ComponentConnection() {
  ReleaseInterfaces();
  CloseDownComms();
}

// The false returned here becomes the 0 that Connect hands to its caller. A failure with no
// failedWhat is logged at most and does not set the error latch.
bool ComponentConnection::ReportRegistryFailure(const RegistryFailure& failure, LONG readerCode) {
  if (failure.logText) m_logger.Log(LogType::Error, LogLevel::Debug, failure.logText);
  if (failure.failedWhat)
    FailedMessage(failure.withReaderCode ? readerCode : m_lastResult, failure.failedWhat);
  return false;
}

// Under the last rule, a constructor argument of 2 gives 1 while the host runs one inlet and 2
// once it runs two. The return after the switch covers values outside the enumeration.
LONG ComponentConnection::InletNumberForProxy() const {
  switch (m_profile.inletNumber) {
    case InletNumberRule::kConstructorArgument:
      return m_inletNumber;
    case InletNumberRule::kOne:
      return 1;
    case InletNumberRule::kOneUnlessSimultaneousInlets:
      return platform::host::GetTotalSimultaneousInlets() < 2 ? 1 : m_inletNumber;
  }
  return 1;
}

// An exit with 0 keeps whatever was obtained so far, so Instrument() may be non-null after a
// failure. The next Connect or the destructor releases it.
int ComponentConnection::Connect() {
  try {
    // A second Initialise starts from nothing.
    ReleaseInterfaces();
    CloseDownComms();
    m_kind.clear();
    m_configuration.clear();
    m_lastResult = S_OK;

    // Both waits, 30 seconds and 1 second, are set before the first call to the component.
    platform::SetMessagePendingDelay(kMessagePendingDelayMs);
    platform::SetRetryReply(kRetryReplyMs);

    std::string clsidText;
    if (LONG code = GetInstrumentCLSID(m_key, clsidText); code != ERROR_SUCCESS)
      return ReportRegistryFailure(m_profile.clsidFailure, code);

    CLSID instrumentClass;
    if (HRESULT hr = CLSIDFromString(platform::ToUtf16(clsidText), &instrumentClass); FAILED(hr)) {
      FailedMessage(hr, "CLSIDFromString");
      return 0;
    }

    if (m_profile.readsSolventCount) {
      m_solventCount = 0;
      // A missing solvent count does not stop the connection. The second zero discards anything
      // the reader may have stored before failing.
      if (GetSolventCount(m_key, m_solventCount) != ERROR_SUCCESS) {
        m_solventCount = 0;
        m_logger.Log(LogType::FatalError, LogLevel::Debug,
                     "Could not Read the number of solvent supported by the pump assuming ZERO "
                     "solvets.");
      }
    }

    std::string model;
    if (LONG code = GetInstrumentModel(m_key, model); code != ERROR_SUCCESS)
      return ReportRegistryFailure(m_profile.modelFailure, code);

    bool viaProxy = false;
    // The match must be exact. With the autosampler's profile, "GCSYSTEM" goes through the proxy
    // and becomes the kind marker; a type not in the list is created from its own class and marked
    // "Zephane".
    for (const std::string& kind : m_profile.proxiedKinds) viaProxy = viaProxy || model == kind;
    m_kind = viaProxy ? (m_profile.markerNamesProxyKind ? model : std::string()) : "Zephane";
    const CLSID& classToCreate = viaProxy ? m_profile.proxyClass : instrumentClass;

    HRESULT hr = CoCreateInstance(
        classToCreate, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
        IidOf<IInstrument>(), m_instrument.PutVoid());
    m_lastResult = hr;
    // A success code with a null pointer also counts as a failure and is reported as E_POINTER.
    if (FAILED(hr) || !m_instrument) {
      m_instrument.Reset();
      FailedMessage(FAILED(hr) ? hr : E_POINTER, m_profile.createWhat);
      return 0;
    }

    // Here m_instrument is the proxy itself. It must learn the real component's class before
    // Identify is called on it further down.
    if (viaProxy) {
      hr = m_instrument.As(&m_proxy);
      m_lastResult = hr;
      if (FAILED(hr)) {
        FailedMessage(hr, m_profile.proxyQueryWhat);
        return 0;
      }
      hr = m_proxy->SetComponentCLSID(instrumentClass, InletNumberForProxy());
      m_lastResult = hr;
      if (FAILED(hr)) {
        FailedMessage(hr, m_profile.setClsidWhat);
        return 0;
      }
    }

    if (m_profile.autosampler != InterfaceNeed::kNone) {
      hr = m_instrument.As(&m_autosampler);
      // A refused optional interface is not an error and leaves m_lastResult as it was; only a
      // required one ends the connection.
      if (FAILED(hr) && m_profile.autosampler == InterfaceNeed::kRequired) {
        m_lastResult = hr;
        FailedMessage(hr, m_profile.interfaceQueryWhat);
        return 0;
      }
    }
    if (m_profile.detector != InterfaceNeed::kNone) {
      hr = m_instrument.As(&m_detector);
      if (FAILED(hr) && m_profile.detector == InterfaceNeed::kRequired) {
        m_lastResult = hr;
        FailedMessage(hr, m_profile.interfaceQueryWhat);
        return 0;
      }
    }

    LONG option = 1;
    std::string interfaceType;
    if (LONG code = GetInstrumentInterface(m_key, interfaceType); code != ERROR_SUCCESS)
      return ReportRegistryFailure(m_profile.interfaceFailure, code);

    // A missing configuration is tolerated. It stays empty unless the interface is Ethernet, where
    // "DHCP" takes its place.
    if (GetFirstConfiguration(m_key, m_configuration) != ERROR_SUCCESS) m_configuration.clear();

    if (interfaceType == "Ethernet") {
      if (m_configuration.empty()) m_configuration = "DHCP";
      option = kEthernetOption;
    } else if (interfaceType == "IEEE488") {
      // The controller is only obtained here; its own comms start after Identify has succeeded. If
      // Identify fails, it stays held until CloseDownComms.
      m_gpib = Get488IEEEComms();
    }

    m_logger.LogFormat(LogType::Information, LogLevel::Trace, m_profile.identifyLog,
                       m_configuration.c_str(), option);
    hr = m_instrument->Identify(platform::ToUtf16(m_configuration), option);
    m_lastResult = hr;
    if (FAILED(hr)) {
      FailedMessage(hr, "Identify");
      return 0;
    }
    if (m_profile.afterIdentifyLog)
      m_logger.Log(LogType::Information, LogLevel::Trace, m_profile.afterIdentifyLog);

    if (m_gpib) {
      // The address is stored under the chosen configuration: key "K" and configuration "C" give
      // the instruments root followed by "K\Configurations\C".
      const std::string path =
          platform::StrFormat("%s%s%s", kInstrumentsRoot, m_key.c_str(), "\\Configurations\\") +
          m_configuration;
      std::string address;
      if (GetInstrumentAddress(path, address) != ERROR_SUCCESS) {
        // This exit only logs: the error latch is not set, although the component has already been
        // identified.
        m_logger.Log(m_profile.gpibAddressFailureType, LogLevel::Debug,
                     m_profile.gpibAddressFailureLog);
        return 0;
      }
      m_gpib->InitialiseComms(m_profile.gpibCode, platform::LeadingInt(address));
    }
    return 1;
  } catch (...) {
    FailedMessage(E_UNEXPECTED, "Initialise");
    return 0;
  }
}

void ComponentConnection::FailedMessage(HRESULT result, const char* what) {
  try {
    std::string text = "Error in loading the Corvan Generic Plug In Control server";
    if (result == CLASS_E_NOAGGREGATION) {
      text += "This class cannot be created as part of an aggregate.";
    } else if (result == REGDB_E_CLASSNOTREG) {
      text +=
          "This class is not registered in the registration database. Also can indicate that the "
          "type of server you requested in the CLSCTX enumeration is not registered or the values "
          "for the server types in the registry are corrupt";
    } else {
      text = "Error detected in method:  ";
      // The profile's words serve as the format string, so they must hold exactly one %s. A null
      // name is replaced by an empty string, because %s must not be given a null pointer.
      text += platform::StrFormat(m_profile.methodWords, what ? what : "");
      text += platform::StrFormat("failed because of the error %X:", static_cast<unsigned>(result));
      text += platform::HResultMessage(result);
    }
    // Latching comes before logging, so the error is recorded even if the logger throws.
    LatchError(text);
    m_logger.LogFormat(LogType::Error, LogLevel::Release, m_profile.failedMessageLog, text.c_str());
  } catch (...) {
    // If composing the text throws, the latch is still set, but the error text may be an earlier
    // one.
    m_errorLatch = 1;
  }
}

// Does not set the error latch. An exception part way gives 0, yet lines already appended to the
// error text remain.
int ComponentConnection::GetAlarm() {
  if (!m_instrument) return 0;
  try {
    std::vector<ErrorListEntry> entries;
    const HRESULT hr = m_instrument->GetErrorList(&entries);
    m_lastResult = hr;
    if (FAILED(hr)) return 0;
    m_logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "Error detected and error count is %d", static_cast<int>(entries.size()));
    int level = 0;
    for (const ErrorListEntry& entry : entries) {
      // An unknown level counts as the highest: entries with levels 1, 7 and 2 give 1, then 3, and
      // stay at 3. The entry with level 7 is listed as "?" and reported to the host with its own
      // number.
      if (entry.level < 0 || entry.level > 3) {
        level = 3;
      } else if (entry.level > level) {
        level = entry.level;
      }
      const std::string message = platform::ToUtf8(entry.message);
      m_errorText += platform::StrFormat("%s : %s\n", AlarmLevelName(entry.level), message.c_str());
      platform::host::ReportInstrumentMessage({m_key, entry.level, message});
    }
    return level;
  } catch (...) {
    return 0;
  }
}

int ComponentConnection::GenericOp(UINT code, LONG parameter,
                                   const RunNoInjectHandler& runNoInject) {
  try {
    if (m_profile.handlesRunNoInject && code == WM_LC_RUN_NO_INJECT && runNoInject) {
      if (parameter != 0) {
        // The array is zero-filled and one character longer than the size passed, so the name is
        // terminated even if the lookup writes nothing.
        std::array<char, kAtomNameBuffer + 1> name{};
        const auto atom = static_cast<ATOM>(parameter);
        GlobalGetAtomName(atom, name.data(), kAtomNameBuffer);
        // The name has already been copied out, so the global atom can be given up here; the
        // parameter must not be looked up again afterwards.
        GlobalDeleteAtom(atom);
        const std::string methodName(name.data());
        runNoInject(&methodName);
      } else {
        runNoInject(nullptr);
      }
    }
    if (code == WM_ZEPHANE_REQUEST_EXCLUSIVE) {
      // These texts reach the request wherever GetRequestorIdentity leaves them unchanged.
      std::string computer = "Computer Name";
      std::string user = "User Name";
      std::string project = "Default.pro";
      std::string sampleSet = "Default.spl";
      GetRequestorIdentity(computer, user, project, sampleSet);
      // User comes before computer here, the reverse of the call above. All four are strings, so
      // the compiler would not notice a swap.
      const std::u16string requestor = BuildRequestorXml(user, computer, project, sampleSet);
      if (m_instrument) {
        BYTE granted = 0;
        std::u16string holder;
        const HRESULT hr = m_instrument->RequestExclusive(requestor, &granted, &holder);
        m_lastResult = hr;
        // Success means only that the call worked. Whether control was granted is in the flag,
        // which is logged and not passed to the caller.
        if (SUCCEEDED(hr)) {
          m_logger.LogFormat(LogType::Information, LogLevel::Trace, m_profile.exclusiveLog,
                             static_cast<int>(granted), platform::ToUtf8(holder).c_str());
        }
      }
    }
    if (code == WM_ZEPHANE_RELEASE_EXCLUSIVE && m_instrument) {
      m_logger.Log(LogType::Information, LogLevel::Trace, "ReleaseExclusive() HVR method called");
      m_lastResult = m_instrument->ReleaseExclusive();
    }
  } catch (...) {
    // A failing request changes nothing for the host.
  }
  return 1;
}

// Clearing the pointer makes a second call harmless, which matters because the destructor calls
// this again after a control has done so.
int ComponentConnection::CloseDownComms() {
  if (m_gpib) {
    Release488IEEEComms(m_gpib);
    m_gpib = nullptr;
  }
  return 1;
}

// Exceptions are swallowed because a destructor must not let one escape. The result is not kept in
// m_lastResult.
void ComponentConnection::ReleaseExclusiveQuietly(const char* successLog) {
  if (!m_instrument) return;
  try {
    if (SUCCEEDED(m_instrument->ReleaseExclusive()) && successLog)
      m_logger.Log(LogType::Information, LogLevel::Trace, successLog);
  } catch (...) {
  }
}

// The other three pointers were queried from m_instrument, which goes last. Raw pointers taken
// from the accessors hold no reference and must not be used after this.
void ComponentConnection::ReleaseInterfaces() {
  m_proxy.Reset();
  m_detector.Reset();
  m_autosampler.Reset();
  m_instrument.Reset();
}
