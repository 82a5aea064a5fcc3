// What each control's row of the connection protocol says in its own words: the log line when
// the GPIB board address cannot be read, and the line after exclusive control was requested.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ComponentConnection.h"
#include "core/ConnectionProfile.h"
#include "platform/host/Gpib.h"
#include "platform/host/InletMessages.h"
#include "platform/host/SharedStatus.h"
#include "platform/registry/Registry.h"
#include "tests/support/FakeInstrument.h"
#include "tests/support/InletTestFixture.h"

namespace {

constexpr const char* kKey = "Row1";
// Ties the registry entry of the instrument to the fake one: the constructor writes it as the
// proxy class, and the fake is registered under it.
constexpr CLSID kInstrumentClass = platform::GuidLiteral("{6A1F0C3E-8B2D-4E57-9C41-0D3B7E5A2F18}");
const std::string kInstrumentKey = std::string("SOFTWARE\\Corvan\\Instruments\\") + kKey;

struct RowCase {
  const char* name;
  // A function and not the profile itself, so the profile is fetched when a test makes its
  // connection.
  std::function<const ConnectionProfile&()> profile;
  // The log type belongs to the row's own words as well: the pump logs this failure as Error, the
  // other three as FatalError.
  int gpibType;
  const char* gpibText;
  const char* exclusiveText;  // with granted 1 and holder "Lab"
};

// Runs each test once for every control's profile, with the same key and the same fake instrument,
// so only the profile can account for a difference in the log.
class ConnectionRow : public inlet_test::InletTest, public ::testing::WithParamInterface<RowCase> {
 protected:
  // Describes an instrument on a serial line, which the GPIB test then changes. The log settings
  // are written before the logger is made, because it reads them at that moment.
  ConnectionRow() {
    platform::ClearGpibCallLog();
    SetValue("ProxyCLSID", platform::FormatGuid(kInstrumentClass));
    SetValue("InstrumentType", "LC");
    SetValue("InterfaceType", "Serial");
    const char* key = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging\\RowTest";
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogLevel", "Trace");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogType", "Information");
    logger_ = std::make_unique<CInletEventLogger>("RowTest");
  }

  static void SetValue(const std::string& name, const std::string& value) {
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentKey, name, value);
  }
  std::unique_ptr<ComponentConnection> Make() {
    return std::make_unique<ComponentConnection>(GetParam().profile(), *logger_, kKey, 1);
  }
  // Ends the connection and the logger and gives everything they logged.
  std::vector<inlet_test::DeliveredEntry> Delivered(std::unique_ptr<ComponentConnection> c) {
    // The order matters: the connection refers to the logger and must go first. Ending the logger
    // next lets everything it took be delivered before the entries are read.
    c.reset();
    logger_.reset();
    return eventLog_.Entries();
  }

  std::shared_ptr<inlet_test::FakeInstrumentScript> script_ =
      std::make_shared<inlet_test::FakeInstrumentScript>();
  // Kept as a member so that the fake stays registered for as long as the test runs.
  platform::ComponentRegistration registration_ =
      inlet_test::RegisterFakeInstrument(kInstrumentClass, script_);
  platform::ScopedSharedStatus sharedStatus_;
  std::unique_ptr<CInletEventLogger> logger_;
};

TEST_P(ConnectionRow, GpibAddressFailureIsLoggedInTheRowsWords) {
  // Replaces the serial setting from the constructor and so leads Connect to look for a board
  // address.
  SetValue("InterfaceType", "IEEE488");
  HKEY key = nullptr;
  // Creates the Bus configuration without putting any value into it, so there is no address to
  // read.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, (kInstrumentKey + "\\Configurations\\Bus").c_str(),
                           0, KEY_ALL_ACCESS, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  auto connection = Make();
  EXPECT_EQ(connection->Connect(), 0);
  const auto entries = Delivered(std::move(connection));
  ASSERT_FALSE(entries.empty());
  // The failure must be the last thing logged, even after the connection has been ended.
  EXPECT_EQ(entries.back().text, GetParam().gpibText);
  EXPECT_EQ(entries.back().type, GetParam().gpibType);
  // A failed Connect must also give back any GPIB controller it took.
  EXPECT_EQ(platform::GpibControllersOutstanding(), 0);
}

TEST_P(ConnectionRow, ExclusiveControlIsLoggedInTheRowsWords) {
  // The scripted answer, granted 1 and holder "Lab", supplies the two values that appear in the
  // expected line.
  script_->RequestExclusive.Push({S_OK, 1, u"Lab"});
  auto connection = Make();
  // The request needs a connected component, so the test stops here if there is none.
  ASSERT_EQ(connection->Connect(), 1);
  EXPECT_EQ(connection->GenericOp(WM_ZEPHANE_REQUEST_EXCLUSIVE, 0), 1);
  const auto entries = Delivered(std::move(connection));
  int found = 0;
  // Counted over the whole log and not taken from its end, because ending the connection may add
  // entries of its own.
  for (const auto& entry : entries) found += entry.text == GetParam().exclusiveText ? 1 : 0;
  EXPECT_EQ(found, 1);
}

const ConnectionProfile& Pump() {
  return PumpConnectionProfile();
}
const ConnectionProfile& Autosampler() {
  return AutosamplerConnectionProfile();
}
const ConnectionProfile& Detector() {
  return DetectorConnectionProfile();
}
const ConnectionProfile& GC() {
  return GCConnectionProfile();
}

// Shared by the pump and the GC, whose rows word this line alike.
constexpr const char* kExclusiveOnTwoLines =
    "RequestExclusive() HVR method returned with output param:\nbGranted:1\tbstrHolder:Lab";

// Texts are compared as a whole, so every space and line break counts. The autosampler keeps the
// line unbroken, the detector breaks it before the colon and the other two after it. A change to
// wording shared between profiles would therefore fail here for the rows that differ.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConnectionRow,
    ::testing::Values(
        RowCase{"Pump", Pump, LogType::Error, "Could not Read the pump GPIB board address .",
                kExclusiveOnTwoLines},
        RowCase{
            "Autosampler", Autosampler, LogType::FatalError,
            "Could not Read the sampler GPIB board address .",
            "RequestExclusive() HVR method returned with output param:bGranted:1\tbstrHolder:Lab"},
        RowCase{"Detector", Detector, LogType::FatalError,
                "Could not Read the detector GPIB board address.",
                "RequestExclusive() HVR method returned with output "
                "param\n:bGranted:1\tbstrHolder:Lab"},
        RowCase{"GC", GC, LogType::FatalError, "Could not Read the detector GPIB board address .",
                kExclusiveOnTwoLines}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
