#pragma once
// The workstation's event-log server: a component that receives every log entry the logging
// thread delivers. The built-in server appends each entry as one line of a text file; it holds
// lines back and writes them together (IEventLogFlush, docs/event-log.md).

#include <cstdint>
#include <string>

#include "platform/com/Com.h"

struct IEventLogServer : IDispatch {
  // type: 1 Information, 2 Warning, 3 Error, 4 FatalError; level: 1 Trace, 2 Debug, 3 Release,
  // 4 None; time: seconds since 1970-01-01 UTC.
  virtual HRESULT WriteEntry(LONG type, LONG level, const std::u16string& component, LONG time,
                             const std::u16string& text) = 0;

 protected:
  ~IEventLogServer() = default;
};
template <>
struct InterfaceId<IEventLogServer> {
  static constexpr IID value = platform::GuidLiteral("{6A3F1C52-8E47-4B1D-9C2A-53E1D07B4F18}");
};

// Offered besides IEventLogServer by a server that holds entries back to write them together.
// The logging thread calls Flush before it waits for more entries and before it ends, so an
// entry waits no longer than the queue stays busy. `unwritten` (may be null) receives how many
// entries accepted since the last Flush could not be written; they count as lost. The result is
// a failure when any were, and `unwritten` is set either way.
struct IEventLogFlush : IUnknown {
  virtual HRESULT Flush(ULONG* unwritten) = 0;

 protected:
  ~IEventLogFlush() = default;
};
template <>
struct InterfaceId<IEventLogFlush> {
  static constexpr IID value = platform::GuidLiteral("{9C1E4B27-5A03-4D6F-8B91-E2A47C0D3F65}");
};

inline constexpr CLSID CLSID_EventLogServer =
    platform::GuidLiteral("{2D9B7E61-04C3-4A8F-B6E5-1F7A9C3D2E40}");

namespace platform {

// Where the built-in server writes: the registry value "LogFile" under
// HKEY_LOCAL_MACHINE\SOFTWARE\Brisolant\Inlets\InletEventLogging, else the environment variable
// INLET_EVENT_LOG, else "events.log" beside the registry file (the working folder for a
// memory-only registry).
std::string EventLogFilePath();

// How the built-in server keeps its file small (docs/event-log.md). Before an entry would take
// the file past maxBytes, the file becomes "<file>.1", an earlier "<file>.1" becomes "<file>.2"
// and so on up to "<file>.<keptFiles>"; the oldest is dropped. A file always takes a whole
// entry, even one longer than maxBytes.
struct EventLogRotation {
  static constexpr std::uint64_t kDefaultMaxBytes = 10u * 1024 * 1024;
  static constexpr std::uint32_t kDefaultKeptFiles = 5;
  static constexpr std::uint32_t kMostKeptFiles = 1000;

  std::uint64_t maxBytes = kDefaultMaxBytes;
  std::uint32_t keptFiles = kDefaultKeptFiles;  // rotated files beside the current one
};

// The registry values "LogFileMaxBytes" and "LogFileCount" under the InletEventLogging key;
// a value that is absent, 0 or not a number gives the default, a count above kMostKeptFiles
// gives kMostKeptFiles. Read each time a server is created.
EventLogRotation EventLogRotationSettings();

// One entry as the built-in server writes it, without the line break:
// "<UTC time, ISO 8601>\t<type name>\t<level name>\t<component>\t<text>", where backslash, tab,
// carriage return and line feed in the component and text are written \\ \t \r \n.
std::string FormatEventLogLine(LONG type, LONG level, const std::u16string& component, LONG time,
                               const std::u16string& text);

// Registers the built-in server under CLSID_EventLogServer.
void RegisterEventLogServer(class ComponentRegistry& registry);

}  // namespace platform
