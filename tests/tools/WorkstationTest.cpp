#include "tools/host/Workstation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/support/InletTestFixture.h"
#include "tests/support/TempDir.h"

namespace inlet_run {
namespace {

struct KindCase {
  const char* deviceKind;
  const char* instrumentType;
  DeviceKind kind;

  // Shows both inputs in quotes, so an empty one is still visible in a failure message.
  friend void PrintTo(const KindCase& c, std::ostream* os) {
    *os << '"' << c.deviceKind << "\" / \"" << c.instrumentType << '"';
  }
};

class DeviceKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(DeviceKinds, FollowDeviceKindElseInstrumentType) {
  EXPECT_EQ(DeviceKindFrom(GetParam().deviceKind, GetParam().instrumentType), GetParam().kind);
}

// Letter case does not matter. A device kind that is given decides alone: "Oven" with "PUMP" is
// unknown, with no fall back to the pump. Only an empty device kind lets the instrument type
// decide.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceKinds,
                         ::testing::Values(KindCase{"", "PUMP", DeviceKind::kPump},
                                           KindCase{"", "lcpump", DeviceKind::kPump},
                                           KindCase{"", "PDA", DeviceKind::kDetector},
                                           KindCase{"", "GCSYSTEM", DeviceKind::kGcSystem},
                                           KindCase{"", "Autosampler", DeviceKind::kAutosampler},
                                           // A system proxy can front any kind.
                                           KindCase{"", "SYSTEM", DeviceKind::kUnknown},
                                           KindCase{"pump", "SYSTEM", DeviceKind::kPump},
                                           KindCase{"Detector", "PUMP", DeviceKind::kDetector},
                                           KindCase{"Oven", "PUMP", DeviceKind::kUnknown},
                                           KindCase{"", "", DeviceKind::kUnknown}));

class WorkstationTest : public inlet_test::InletTest {
 protected:
  // Written without its root key, which Value supplies as HKEY_LOCAL_MACHINE.
  static constexpr char kLoggingKey[] = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging";

  // Loads the text as a workstation file and installs it.
  void Install(const std::string& text) {
    // A folder of its own: tests run in parallel processes.
    inlet_test::TempDir dir("inlet-workstation");
    // ASSERT_TRUE below ends only this function, so after a failed load the calling test goes on
    // without an installed hive.
    const std::filesystem::path path = dir.Write("workstation-test.reg", text);
    std::shared_ptr<platform::RegistryHive> hive;
    std::string error;
    ASSERT_TRUE(LoadWorkstation(path.string(), &hive, &error)) << error;
    // The file goes before the hive is used, so later reads can come only from what was loaded.
    std::filesystem::remove(path);
    EXPECT_EQ(hive->BackingFile(), "") << "a run never writes the workstation file";
    installed_.emplace(hive);
  }

  // Returns a value, so it must use EXPECT: a fatal ASSERT works only in functions returning void.
  static std::string Value(const char* key, const char* name) {
    std::string value;
    EXPECT_TRUE(platform::RegistryGetString(HKEY_LOCAL_MACHINE, key, name, &value)) << name;
    return value;
  }

  // Optional because the hive exists only once Install has run; as a member it outlives that call
  // and lasts to the end of the test.
  std::optional<platform::ScopedRegistry> installed_;
};

TEST_F(WorkstationTest, ListsTheInstrumentsInFileOrder) {
  // Pump2 fills in every value that is checked; UV1 has only its type, which shows the defaults.
  Install(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvan\\Instruments\\Pump2]\n"
      "\"ProxyCLSID\"=\"{5E1A9C3D-7B24-4F06-8D91-C2A6E4B07F15}\"\n"
      "\"InstrumentType\"=\"SYSTEM\"\n\"DeviceKind\"=\"Pump\"\n\"InterfaceType\"=\"IEEE488\"\n"
      "\"SolventCount\"=\"2\"\n\"Label\"=\"Left\"\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvan\\Instruments\\UV1]\n"
      "\"InstrumentType\"=\"UV\"\n");
  const std::vector<Instrument> instruments = ListInstruments();
  ASSERT_EQ(instruments.size(), 2u);
  EXPECT_EQ(instruments[0].key, "Pump2");
  EXPECT_EQ(instruments[0].clsid, "{5E1A9C3D-7B24-4F06-8D91-C2A6E4B07F15}");
  EXPECT_EQ(instruments[0].interfaceType, "IEEE488");
  // The count is stored as the text "2" and read as a number; without one it is 0.
  EXPECT_EQ(instruments[0].solventCount, 2);
  EXPECT_EQ(instruments[0].label, "Left");
  // The instrument type SYSTEM alone would give an unknown kind, so this comes from the DeviceKind
  // value.
  EXPECT_EQ(instruments[0].kind, DeviceKind::kPump);
  EXPECT_EQ(instruments[1].key, "UV1");
  EXPECT_EQ(instruments[1].label, "UV1") << "no label: the key";
  EXPECT_EQ(instruments[1].solventCount, 0);
  EXPECT_EQ(instruments[1].kind, DeviceKind::kDetector);
}

TEST_F(WorkstationTest, HostSettingsOverrideTheFileButThresholdsAreTheFiles) {
  Install(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brisolant\\Inlets\\InletEventLogging]\n"
      "\"LogFile\"=\"/elsewhere.log\"\n\"DefaultLogLevel\"=\"Release\"\n");
  std::string error;
  // The settings are the log file, the raw data root and the method folder, in that order.
  ASSERT_TRUE(ApplyHostSettings({"/out/events.log", "/out/raw", "/lists"}, &error)) << error;
  EXPECT_EQ(Value(kLoggingKey, "LogFile"), "/out/events.log");
  // The file sets a level, so Release stays, but no type, so Information is filled in below. The
  // log file is the host's even though the file names another.
  EXPECT_EQ(Value(kLoggingKey, "DefaultLogLevel"), "Release");
  EXPECT_EQ(Value(kLoggingKey, "DefaultLogType"), "Information");
  const char* settings = "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings";
  EXPECT_EQ(Value(settings, "RawDataRoot"), "/out/raw");
  EXPECT_EQ(Value(settings, "MethodFolder"), "/lists");
}

// Trace entries (every status poll and data read) would fill the rotated files of a long run
// within its first samples: they are logged only when asked for.
TEST_F(WorkstationTest, WithoutThresholdsTraceIsLoggedOnlyWhenAskedFor) {
  for (const bool trace : {false, true}) {
    Install("Windows Registry Editor Version 5.00\n");
    std::string error;
    ASSERT_TRUE(ApplyHostSettings({"/out/events.log", "/out/raw", "/lists", trace}, &error))
        << error;
    EXPECT_EQ(Value(kLoggingKey, "DefaultLogLevel"), trace ? "Trace" : "Release");
    EXPECT_EQ(Value(kLoggingKey, "DefaultLogType"), "Information");
  }
}

TEST(Workstation, AFileThatCannotBeLoadedIsRefusedWithItsLine) {
  inlet_test::TempDir dir("inlet-workstation");
  const std::filesystem::path path = dir.Write(
      "bad-workstation.reg", "Windows Registry Editor Version 5.00\n\n[HKEY_NOWHERE\\X]\n");
  std::shared_ptr<platform::RegistryHive> hive;
  std::string error;
  EXPECT_FALSE(LoadWorkstation(path.string(), &hive, &error));
  // The unknown root key stands on the third line, after the header and a blank line. Only the
  // start is compared, which leaves the wording of the reason free.
  EXPECT_EQ(error.rfind(path.string() + ":3: ", 0), 0u) << error;
  // A refused file leaves the caller's pointer null, not holding a partly filled hive.
  EXPECT_EQ(hive, nullptr);
  std::filesystem::remove(path);

  // The file has just been removed, so this load fails on opening. No line was read, so the
  // message has the path and the system's error text but no line number.
  EXPECT_FALSE(LoadWorkstation(path.string(), &hive, &error));
  EXPECT_EQ(error, path.string() + ": cannot open: No such file or directory");
}

}  // namespace
}  // namespace inlet_run
