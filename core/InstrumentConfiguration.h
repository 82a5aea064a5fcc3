#pragma once
// The workstation's instrument configuration and the other host-side facts every plug-in control
// asks for. An instrument is configured under HKEY_LOCAL_MACHINE\SOFTWARE\Corvan\Instruments\<key>
// (docs/instruments.md gives the layout).
//
// The registry readers return the registry's result code (0 on success, else the system's
// positive error code) and leave their output unchanged on failure. None of these functions throws
// or logs: the caller decides what a failure means.

#include <string>

#include "platform/Types.h"
#include "platform/registry/Registry.h"  // the result codes the readers return

inline constexpr const char* kInstrumentsRoot = "SOFTWARE\\Corvan\\Instruments\\";

// Reads valueName under HKEY_LOCAL_MACHINE\keyPath: a 32-bit number as its "%d" text, any other
// value as its text.
LONG ReadInstrumentValue(const std::string& valueName, std::string& value,
                         const std::string& keyPath);

// "ProxyCLSID": the class identifier of the instrument's control component, in registry text form.
LONG GetInstrumentCLSID(const std::string& key, std::string& clsid);
// "InstrumentType": "SYSTEM" or "GCSYSTEM" for instruments reached through a system proxy.
LONG GetInstrumentModel(const std::string& key, std::string& model);
// "InterfaceType": "Ethernet", "IEEE488" or another text.
LONG GetInstrumentInterface(const std::string& key, std::string& interfaceType);
// "SolventCount": count is 0 unless the value is a number or a non-empty decimal text.
LONG GetSolventCount(const std::string& key, int& count);
// The name of the first subkey of <key>\Configurations\ (at most 254 characters).
LONG GetFirstConfiguration(const std::string& key, std::string& configuration);
// "Address" under fullKeyPath, which names the configuration:
// kInstrumentsRoot + key + "\Configurations\" + configuration.
LONG GetInstrumentAddress(const std::string& fullKeyPath, std::string& address);

// Who asks for a run: the computer and user names from the system (each keeps the caller's text
// when the system gives none), and the project and sample-list names, the last path component of
// the shared status texts 57 and 37 (each keeps the caller's text when the status holds none).
void GetRequestorIdentity(std::string& computer, std::string& user, std::string& project,
                          std::string& sampleList);

// Reads a whole regular file into contents and returns 1. Returns 0, leaving contents unchanged,
// when the file cannot be opened or read, is not a regular file, or is empty.
int ReadFileToString(std::string& contents, const std::string& path);

// The text of the first node that `xpath` selects in the XML file at `path`, as UTF-8. False when
// the file cannot be read, is not XML, or holds no such node.
bool ReadXmlFileValue(const std::string& path, const char16_t* xpath, std::string* text);

// True when the shared status integer 74 (75), a host run flag, is greater than 0.
bool IsStatus74Set();
bool IsStatus75Set();
