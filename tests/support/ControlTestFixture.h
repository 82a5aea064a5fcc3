#pragma once
// What every plug-in control test starts from: an instrument in the registry with its component
// class, type and label, a fake component registered under that class, every line of the
// control's loggers delivered, fresh shared status and run data, a raw-data manager writing into
// a recording store, and a folder for method files. Each control's fixture adds what its own
// tests need and names the control `pump_`, `gc_`, ... as a reference to `control_`.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "logging/InletEventLogger.h"
#include "platform/com/Com.h"
#include "platform/host/RunData.h"
#include "platform/host/SharedStatus.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "rawdata/InletRawDataManager.h"
#include "tests/support/FakeInstrument.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/RecordingRawData.h"
#include "tests/support/TempDir.h"

namespace inlet_test {

inline const std::string kInletSettingsPath = "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings";

// Has every line `logger` logs delivered.
inline void DeliverEverythingOf(const std::string& logger) {
  const std::string key = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging\\" + logger;
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogLevel", "Trace");
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogType", "Information");
}

// How many delivered entries read `text` (of message type `type`, when given).
inline int CountText(const std::vector<DeliveredEntry>& entries, const std::string& text,
                     int type = -1) {
  int count = 0;
  for (const auto& entry : entries)
    count += entry.text == text && (type < 0 || entry.type == type) ? 1 : 0;
  return count;
}
inline bool HasText(const std::vector<DeliveredEntry>& entries, const std::string& text) {
  return CountText(entries, text) > 0;
}
inline int CountContaining(const std::vector<DeliveredEntry>& entries, const std::string& part) {
  int count = 0;
  for (const auto& entry : entries) count += entry.text.find(part) != std::string::npos;
  return count;
}

// A readback channel record as a component lists it.
inline ChannelDescription ReadbackChannel(const char* name, float rate, float fullScale,
                                          const char* units) {
  ChannelDescription channel;
  channel.name = platform::ToUtf16(name);
  channel.samplingRate = rate;
  channel.fullScale = fullScale;
  channel.units = platform::ToUtf16(units);
  channel.type = kChannelTypeAnalog;
  return channel;
}

// The bytes of 32-bit float values as GetData hands them over.
inline std::vector<BYTE> FloatBytes(std::initializer_list<float> values) {
  std::vector<BYTE> bytes(values.size() * sizeof(float));
  std::size_t offset = 0;
  for (float value : values) {
    std::memcpy(bytes.data() + offset, &value, sizeof(float));
    offset += sizeof(float);
  }
  return bytes;
}

// The host is acquiring sample 1 (of method `methodName`), whose raw data file is `rawFile`.
inline void AcquireHostSample(const std::string& rawFile, const std::string& methodName = "") {
  platform::host::InletRunData sample;
  sample.rawFile = rawFile;
  sample.methodName = methodName;
  platform::host::SetHostSampleList({sample});
  platform::host::SetAcquisitionSampleNumber(1);
}

struct ControlTestSetup {
  const char* key;  // the instrument's name under SOFTWARE\Corvan\Instruments
  CLSID componentClass;
  const char* instrumentType;
  const char* label;
  std::vector<std::string> loggers;  // the control's own
  const char* sentinelLogger;        // logs the marker behind them
  const char* folderPrefix;          // of the method folder
};

template <class Control>
class ControlTest : public InletTest {
 protected:
  explicit ControlTest(const ControlTestSetup& setup)
      : instrumentPath_(std::string("SOFTWARE\\Corvan\\Instruments\\") + setup.key),
        sentinelLogger_(setup.sentinelLogger),
        registration_(RegisterFakeInstrument(setup.componentClass, script_)),
        dir_(setup.folderPrefix) {
    SetValue("ProxyCLSID", platform::FormatGuid(setup.componentClass));
    SetValue("InstrumentType", setup.instrumentType);
    SetValue("InterfaceType", "Serial");
    SetValue("Label", setup.label);
    for (const std::string& logger : setup.loggers) DeliverEverythingOf(logger);
    DeliverEverythingOf(sentinelLogger_);
  }
  ~ControlTest() override { control_.reset(); }

  void SetValue(const std::string& name, const std::string& value) const {
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, instrumentPath_, name, value);
  }
  static void SetSetting(const std::string& name, DWORD value) {
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kInletSettingsPath, name, value);
  }
  static void SetSettingText(const std::string& name, const std::string& value) {
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInletSettingsPath, name, value);
  }

  // The raw-data operations carried out so far.
  std::vector<RecordedRawOp> RawOps(RecordedRawOp::Kind kind) {
    EXPECT_EQ(manager_.WaitForFlush(INFINITE), 1);
    return store_->OpsOfKind(kind);
  }

  // Destroys the control and waits until everything it logged has been delivered: a marker
  // logged behind it arrives last, since the logging thread delivers in order.
  std::vector<DeliveredEntry> Delivered() {
    control_.reset();
    return DeliveredUpTo(sentinelLogger_.c_str(), "end of the control's log");
  }

  const std::string instrumentPath_;
  const std::string sentinelLogger_;
  platform::ScopedSharedStatus sharedStatus_;
  platform::host::ScopedRunData runData_;
  std::shared_ptr<FakeInstrumentScript> script_ = std::make_shared<FakeInstrumentScript>();
  platform::ComponentRegistration registration_;
  std::shared_ptr<RecordingRawData> store_ = std::make_shared<RecordingRawData>();
  CInletRawDataManager manager_{store_};
  TempDir dir_;
  const std::string folder_ = dir_.path().string();
  // Last member: destroyed before the manager and the component it uses.
  std::unique_ptr<Control> control_;
};

}  // namespace inlet_test
