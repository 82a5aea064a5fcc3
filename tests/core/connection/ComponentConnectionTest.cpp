// The connection protocol every control shares: creating and identifying the component, the
// failure texts, the error list, exclusive control and the GPIB bus.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/ComponentConnection.h"
#include "core/ConnectionProfile.h"
#include "platform/host/GlobalAtoms.h"
#include "platform/host/Gpib.h"
#include "platform/host/InletMessages.h"
#include "platform/host/InstrumentMessages.h"
#include "platform/host/SharedStatus.h"
#include "platform/registry/Registry.h"
#include "tests/support/FakeInstrument.h"
#include "tests/support/InletTestFixture.h"

namespace {

using inlet_test::FakeCall;
using inlet_test::FakeInstrumentScript;

// The same text is the last segment of kInstrumentKey and the instrument key given to each
// connection. The two must agree, or the values written by SetUp would sit under a key the
// connection does not read.
constexpr const char* kKey = "Pump1";
constexpr CLSID kInstrumentClass = platform::GuidLiteral("{11111111-2222-3333-4444-555555555555}");
const std::string kInstrumentKey = std::string("SOFTWARE\\Corvan\\Instruments\\") + kKey;

// Members are initialised in declaration order, so the scripts exist before the registrations that
// take them. Destruction runs the other way: logger_ goes first, while the registrations and
// scripts are still in place.
class ComponentConnectionTest : public inlet_test::InletTest {
 protected:
  // Runs after the members are built and sets the baseline: a serial LC instrument with four
  // solvents. A test that needs something else overwrites or deletes a value before it calls
  // Connect. The GPIB call log lives outside the fixture, so it is cleared here to keep calls from
  // an earlier test out of the comparisons.
  void SetUp() override {
    platform::ClearGpibCallLog();
    SetValue("ProxyCLSID", platform::FormatGuid(kInstrumentClass));
    SetValue("InstrumentType", "LC");
    SetValue("InterfaceType", "Serial");
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kInstrumentKey, "SolventCount", 4);
  }

  void SetValue(const std::string& name, const std::string& value) {
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentKey, name, value);
  }
  // Creates an empty subkey, whose name is what later shows up as the first argument of Identify.
  // A failed ASSERT here returns from this helper only; the calling test goes on.
  void AddConfiguration(const std::string& name) {
    HKEY key = nullptr;
    const std::string path = kInstrumentKey + "\\Configurations\\" + name;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Passing logger_ dereferences the logger it owns, so no connection can be made once Delivered
  // has reset it.
  std::unique_ptr<ComponentConnection> Make(const ConnectionProfile& profile, LONG inlet = 3) {
    return std::make_unique<ComponentConnection>(profile, logger_, kKey, inlet);
  }

  // Delivers everything logged so far.
  std::vector<inlet_test::DeliveredEntry> Delivered() {
    // Destroying the logger is what pushes its entries out to the event log. Tests drop their
    // connections first, because those were built on this logger, and call this once at the end.
    logger_.reset();
    return eventLog_.Entries();
  }

  // Direct and proxied creation record into separate scripts, so a test can tell which route
  // Connect took by looking at which script saw creations and calls.
  std::shared_ptr<FakeInstrumentScript> instrument_ = std::make_shared<FakeInstrumentScript>();
  std::shared_ptr<FakeInstrumentScript> proxy_ = std::make_shared<FakeInstrumentScript>();
  platform::ComponentRegistration instrumentRegistration_ =
      inlet_test::RegisterFakeInstrument(kInstrumentClass, instrument_);
  // All four system proxy classes share one script. It shows that a proxy was used and with which
  // arguments, but not which of the four classes was created.
  platform::ComponentRegistration proxyRegistrations_[4] = {
      inlet_test::RegisterFakeInstrument(CLSID_PumpSystemProxy, proxy_),
      inlet_test::RegisterFakeInstrument(CLSID_AutosamplerSystemProxy, proxy_),
      inlet_test::RegisterFakeInstrument(CLSID_DetectorSystemProxy, proxy_),
      inlet_test::RegisterFakeInstrument(CLSID_GCSystemProxy, proxy_)};
  platform::ScopedSharedStatus sharedStatus_;

  // Thresholds Trace/Information so that every line of the protocol is seen.
  struct TraceLogger {
    // The threshold values are written before the logger is constructed, so they are already in
    // the registry when its constructor runs.
    TraceLogger() {
      const char* key = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging\\Test";
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogLevel", "Trace");
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogType", "Information");
      logger = std::make_unique<CInletEventLogger>("Test");
    }
    void reset() { logger.reset(); }
    operator CInletEventLogger&() { return *logger; }
    std::unique_ptr<CInletEventLogger> logger;
  } logger_;
};

// The plain route: the registered class is created directly and identified once. With no
// configuration subkey the first argument is empty, and the serial interface gives option 1. The
// registry says LC, yet the kind reported is "Zephane". The Identify line is still the last entry
// after the connection is destroyed, so releasing the component logs nothing further.
TEST_F(ComponentConnectionTest, DirectComponentIsCreatedAndIdentified) {
  auto connection = Make(PumpConnectionProfile());
  ASSERT_EQ(connection->Connect(), 1);
  EXPECT_FALSE(connection->ErrorLatched());
  EXPECT_EQ(connection->ComponentKind(), "Zephane");
  EXPECT_EQ(connection->SolventCount(), 4);
  EXPECT_NE(connection->Detector(), nullptr);
  EXPECT_EQ(connection->SystemProxy(), nullptr);
  EXPECT_EQ(instrument_->Calls(), (std::vector<FakeCall>{{"Identify", {"", "1"}}}));
  EXPECT_EQ(proxy_->Creations(), 0);
  connection.reset();
  EXPECT_EQ(instrument_->LiveObjects(), 0);
  const auto entries = Delivered();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().text,
            "Identify() HVR method called with params:\nstrInstConfig \tOption:1");
}

// The name in what becomes the test name suffix, so it may hold only letters, digits and
// underscores and must differ between cases.
struct IdentifyCase {
  const char* what;
  const char* interfaceType;
  std::vector<std::string> configurations;
  std::string expectedConfiguration;
  std::string expectedOption;
  friend void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << c.what; }
};

class IdentifyArguments : public ComponentConnectionTest,
                          public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(IdentifyArguments, FollowTheInterfaceType) {
  const IdentifyCase& c = GetParam();
  // Overwrites the "Serial" that SetUp stored. This has to happen before Connect, which picks the
  // Identify arguments from it.
  SetValue("InterfaceType", c.interfaceType);
  for (const std::string& name : c.configurations) AddConfiguration(name);
  auto connection = Make(PumpConnectionProfile());
  ASSERT_EQ(connection->Connect(), 1) << connection->ErrorText();
  EXPECT_EQ(instrument_->LastCall("Identify"),
            (FakeCall{"Identify", {c.expectedConfiguration, c.expectedOption}}));
}

// Option 1073741825 is 0x40000001, the serial option 1 with bit 30 set as well. "DHCP" stands in
// only when the type is exactly "Ethernet" and no configuration exists; "ethernet" falls through
// to an empty name and option 1. With two configurations one name is used, "Lab", which is first
// both in creation order and alphabetically, so the case does not show which order decides.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, IdentifyArguments,
    ::testing::Values(
        IdentifyCase{"EthernetWithoutConfiguration", "Ethernet", {}, "DHCP", "1073741825"},
        IdentifyCase{
            "EthernetWithConfiguration", "Ethernet", {"Lab", "Other"}, "Lab", "1073741825"},
        IdentifyCase{"Serial", "Serial", {"Lab"}, "Lab", "1"},
        IdentifyCase{"EthernetIsCaseSensitive", "ethernet", {}, "", "1"}),
    [](const auto& info) { return std::string(info.param.what); });

// For a pump, SYSTEM means that Connect creates the proxy instead of the instrument. The proxy
// must be told the instrument's class before Identify, which is why the order of the calls is
// compared. The class travels as text together with the inlet number, here 3, and the reported
// kind is empty.
TEST_F(ComponentConnectionTest, SystemKindGoesThroughTheProxyWithTheInletNumber) {
  SetValue("InstrumentType", "SYSTEM");
  auto connection = Make(PumpConnectionProfile(), 3);
  ASSERT_EQ(connection->Connect(), 1) << connection->ErrorText();
  EXPECT_EQ(connection->ComponentKind(), "");
  EXPECT_NE(connection->SystemProxy(), nullptr);
  EXPECT_EQ(instrument_->Creations(), 0);
  EXPECT_EQ(proxy_->Ops(), (std::vector<std::string>{"SetComponentCLSID", "Identify"}));
  EXPECT_EQ(proxy_->LastCall("SetComponentCLSID"),
            (FakeCall{"SetComponentCLSID", {platform::FormatGuid(kInstrumentClass), "3"}}));
}

TEST_F(ComponentConnectionTest, ProxiedKindsAndInletNumbersDifferByControl) {
  struct Case {
    const ConnectionProfile* profile;
    const char* model;
    bool viaProxy;
    std::string kind;
    std::string inlet;
  };
  // Each case connects with inlet 5, yet the proxied controls here expect "1": unlike the pump in
  // the test above, they do not pass their inlet number on. GCSYSTEM is proxied for the
  // autosampler, detector and GC but not for the pump, SYSTEM is not proxied for the GC, and the
  // lower-case "system" matches nothing. Direct cases leave inlet empty because it is not
  // compared.
  const Case cases[] = {
      {&PumpConnectionProfile(), "GCSYSTEM", false, "Zephane", ""},
      {&AutosamplerConnectionProfile(), "SYSTEM", true, "SYSTEM", "1"},
      {&AutosamplerConnectionProfile(), "GCSYSTEM", true, "GCSYSTEM", "1"},
      {&DetectorConnectionProfile(), "GCSYSTEM", true, "GCSYSTEM", "1"},
      {&GCConnectionProfile(), "SYSTEM", false, "Zephane", ""},
      {&GCConnectionProfile(), "GCSYSTEM", true, "GCSYSTEM", "1"},
      {&GCConnectionProfile(), "system", false, "Zephane", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    SetValue("InstrumentType", c.model);
    // The proxy script is shared by all cases, so its log is emptied to keep LastCall from
    // answering with an earlier case's arguments.
    proxy_->ClearLog();
    auto connection = Make(*c.profile, 5);
    ASSERT_EQ(connection->Connect(), 1) << connection->ErrorText();
    EXPECT_EQ(connection->ComponentKind(), c.kind);
    EXPECT_EQ(connection->SystemProxy() != nullptr, c.viaProxy);
    if (c.viaProxy) {
      EXPECT_EQ(proxy_->LastCall("SetComponentCLSID").args.at(1), c.inlet);
    }
  }
}

// Shows which interfaces are required. The pump connects without a detector interface, while the
// detector control fails with E_NOINTERFACE (80004002) and the autosampler control fails without
// its own interface. Once that one is offered, the autosampler connects even though the detector
// interface is still switched off. Code that uses Detector() therefore has to expect null after a
// successful Connect.
TEST_F(ComponentConnectionTest, InterfacesAskedOfTheComponent) {
  instrument_->offersDetector = false;
  instrument_->offersAutosampler = false;
  {
    auto pump = Make(PumpConnectionProfile());
    EXPECT_EQ(pump->Connect(), 1);  // the pump then has no readback channels
    EXPECT_EQ(pump->Detector(), nullptr);
  }
  {
    auto detector = Make(DetectorConnectionProfile());
    EXPECT_EQ(detector->Connect(), 0);
    EXPECT_EQ(detector->ErrorText(),
              "Error detected in method:  Detector method  QueryInterfacefailed because of the "
              "error 80004002:No such interface supported");
  }
  {
    auto autosampler = Make(AutosamplerConnectionProfile());
    EXPECT_EQ(autosampler->Connect(), 0);
    EXPECT_TRUE(autosampler->ErrorLatched());
  }
  instrument_->offersAutosampler = true;
  auto autosampler = Make(AutosamplerConnectionProfile());
  EXPECT_EQ(autosampler->Connect(), 1);  // without a data interface, unreported
  EXPECT_NE(autosampler->Autosampler(), nullptr);
  EXPECT_EQ(autosampler->Detector(), nullptr);
}

// The same missing value is handled differently by control. The pump latches an error built from
// the registry's own code, 2, rather than from an HRESULT. The GC returns 0 but leaves the latch
// clear, so a caller has to look at the result of Connect and not at ErrorLatched alone.
TEST_F(ComponentConnectionTest, MissingClassIdentifierUsesTheRegistryCode) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kInstrumentKey.c_str(), 0, KEY_ALL_ACCESS, &key), 0);
  ASSERT_EQ(RegDeleteValue(key, "ProxyCLSID"), ERROR_SUCCESS);
  RegCloseKey(key);

  auto pump = Make(PumpConnectionProfile());
  EXPECT_EQ(pump->Connect(), 0);
  EXPECT_TRUE(pump->ErrorLatched());
  EXPECT_EQ(pump->ErrorText(),
            "Error detected in method:  Pump method  GetInstrumentCLSIDfailed because of the error "
            "2:The system cannot find the file specified.");

  auto gc = Make(GCConnectionProfile());
  EXPECT_EQ(gc->Connect(), 0);
  EXPECT_FALSE(gc->ErrorLatched());  // only logged
  // Both connections go before the logger is destroyed. Even with Trace enabled, the two failed
  // connects leave exactly one entry each.
  pump.reset();
  gc.reset();
  const auto entries = Delivered();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text,
            "FailedMessage()'Error detected in method:  Pump method  GetInstrumentCLSIDfailed "
            "because of the error 2:The system cannot find the file specified.'");
  EXPECT_EQ(entries[0].level, 3);
  EXPECT_EQ(entries[1].text, "Could not Read the component CLSID.");
  EXPECT_EQ(entries[1].type, LogType::Error);
  EXPECT_EQ(entries[1].level, LogLevel::Debug);
}

// Covers both forms of text. Failures to load the class give the fixed loading sentence followed
// by the system's description, without naming the method. Other failures name the control, the
// method and the code in hexadecimal.
TEST_F(ComponentConnectionTest, FailureTexts) {
  struct Case {
    const char* what;
    std::string clsidText;
    bool registered;
    std::string expected;
  };
  const Case cases[] = {
      {"Unregistered", "{99999999-2222-3333-4444-555555555555}", false,
       "Error in loading the Corvan Generic Plug In Control serverThis class is not registered in "
       "the registration database. Also can indicate that the type of server you requested in the "
       "CLSCTX enumeration is not registered or the values for the server types in the registry "
       "are corrupt"},
      {"BadText", "not a class", false,
       "Error detected in method:  Pump method  CLSIDFromStringfailed because of the error "
       "800401F3:Invalid class string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetValue("ProxyCLSID", c.clsidText);
    auto pump = Make(PumpConnectionProfile());
    EXPECT_EQ(pump->Connect(), 0);
    EXPECT_EQ(pump->ErrorText(), c.expected);
  }
  auto pump = Make(PumpConnectionProfile());
  // FailedMessage works without a component, so codes that are hard to provoke can be fed in
  // directly. The method name "x" does not appear in the result, because this code takes the
  // loading form.
  pump->FailedMessage(CLASS_E_NOAGGREGATION, "x");
  EXPECT_EQ(
      pump->ErrorText(),
      "Error in loading the Corvan Generic Plug In Control serverThis class cannot be created "
      "as part of an aggregate.");
  // A code with no system description leaves nothing after the colon. The new text replaces the
  // previous one instead of being appended. The cast is needed because the literal is unsigned and
  // HRESULT is signed.
  pump->FailedMessage(static_cast<HRESULT>(0x80041234), "Identify");
  EXPECT_EQ(
      pump->ErrorText(),
      "Error detected in method:  Pump method  Identifyfailed because of the error 80041234:");
}

// Here the text carries the last component result, not the registry failure, so it reads as error
// 0 with a success description. Connect still returns 0 and stops before Identify. Code 0 in the
// text must not be taken as success.
TEST_F(ComponentConnectionTest, MissingInterfaceTypeReportsTheLastComponentResult) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kInstrumentKey.c_str(), 0, KEY_ALL_ACCESS, &key), 0);
  ASSERT_EQ(RegDeleteValue(key, "InterfaceType"), ERROR_SUCCESS);
  RegCloseKey(key);
  auto pump = Make(PumpConnectionProfile());
  EXPECT_EQ(pump->Connect(), 0);
  EXPECT_EQ(pump->ErrorText(),
            "Error detected in method:  Pump method  GetInstrumentInerfacefailed because of the "
            "error 0:The operation completed successfully.");
  EXPECT_EQ(instrument_->CountOf("Identify"), 0u);
}

TEST_F(ComponentConnectionTest, EveryFailingComponentCallEndsInALatchedError) {
  SetValue("InstrumentType", "SYSTEM");
  // Makes call 1 fail, then call 2 and so on, with a fresh connection each time. When n is larger
  // than the number of calls Connect makes, the fault does not fire, Connect has to succeed and
  // the loop ends. A call added to the protocol is therefore covered without changing this test.
  for (std::size_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    proxy_->FailCallNumber(n, E_FAIL);
    auto pump = Make(PumpConnectionProfile());
    const int result = pump->Connect();
    if (!proxy_->FaultFired()) {
      EXPECT_EQ(result, 1);
      break;
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(pump->ErrorLatched());
    EXPECT_NE(pump->ErrorText().find("failed because of the error 80004005:Unspecified error"),
              std::string::npos);
    // The connection is destroyed before counting, so the check is that a failed Connect leaves no
    // reference behind once its owner is gone.
    pump.reset();
    EXPECT_EQ(proxy_->LiveObjects(), 0);
  }
  // An exception thrown by the component must end like a failure code: it stays inside Connect,
  // which returns 0 and latches the error.
  for (std::size_t n = 1; n <= 2; ++n) {
    proxy_->ThrowOnCallNumber(n);
    auto pump = Make(PumpConnectionProfile());
    EXPECT_EQ(pump->Connect(), 0);
    EXPECT_TRUE(pump->ErrorLatched());
  }
}

// Two creations but one live object: connecting again drops the earlier component instead of
// keeping both.
TEST_F(ComponentConnectionTest, SecondConnectReleasesTheFirstComponent) {
  auto pump = Make(PumpConnectionProfile());
  ASSERT_EQ(pump->Connect(), 1);
  ASSERT_EQ(pump->Connect(), 1);
  EXPECT_EQ(instrument_->Creations(), 2);
  EXPECT_EQ(instrument_->LiveObjects(), 1);
}

// The Address value, 14, is the second argument of InitialiseComms; the first is 0 for the pump
// and 2 for the detector. The log is compared whole, so each control must get its own controller,
// initialise it and release it once. Both connections are still alive at the final check, so
// CloseDownComms does the releasing, not the destructor. Identify keeps option 1 on this bus.
TEST_F(ComponentConnectionTest, GpibBusIsOpenedWithTheAddressAndGivenBack) {
  SetValue("InterfaceType", "IEEE488");
  AddConfiguration("Bus");
  platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kInstrumentKey + "\\Configurations\\Bus",
                             "Address", 14);
  auto pump = Make(PumpConnectionProfile());
  ASSERT_EQ(pump->Connect(), 1);
  EXPECT_EQ(instrument_->LastCall("Identify"), (FakeCall{"Identify", {"Bus", "1"}}));
  auto detector = Make(DetectorConnectionProfile());
  ASSERT_EQ(detector->Connect(), 1);
  EXPECT_EQ(pump->CloseDownComms(), 1);
  EXPECT_EQ(detector->CloseDownComms(), 1);
  EXPECT_EQ(platform::GpibCallLog(),
            (std::vector<std::string>{"Get488IEEEComms", "InitialiseComms 0 14", "Get488IEEEComms",
                                      "InitialiseComms 2 14", "Release488IEEEComms",
                                      "Release488IEEEComms"}));
  EXPECT_EQ(platform::GpibControllersOutstanding(), 0);
}

// The configuration exists but has no Address value. Connect fails, the last entry names the
// address, and no controller stays checked out afterwards.
TEST_F(ComponentConnectionTest, GpibWithoutAddressFails) {
  SetValue("InterfaceType", "IEEE488");
  AddConfiguration("Bus");
  auto pump = Make(PumpConnectionProfile());
  EXPECT_EQ(pump->Connect(), 0);
  pump.reset();
  const auto entries = Delivered();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().text, "Could not Read the pump GPIB board address .");
  EXPECT_EQ(platform::GpibControllersOutstanding(), 0);
}

// The first number of each entry is its level, which selects the prefix of its line. Level 7 is
// unknown: its line starts with "?" and the result is 3, not 7. The result is not the number of
// entries either, since the next test gets 3 from a list of two.
TEST_F(ComponentConnectionTest, AlarmLevelsAndText) {
  auto pump = Make(PumpConnectionProfile());
  ASSERT_EQ(pump->Connect(), 1);
  instrument_->GetErrorList.Push(inlet_test::ErrorListResult(
      S_OK, {{1, 0, u"lamp ageing"}, {2, 0, u"pressure high"}, {7, 0, u"strange"}}));
  // Clears whatever Connect may have left, so that the comparison sees only the lines built from
  // this list.
  pump->MutableErrorText() = "";
  EXPECT_EQ(pump->GetAlarm(), 3);
  EXPECT_EQ(pump->ErrorText(), "Info : lamp ageing\nWarning : pressure high\n? : strange\n");
  instrument_->GetErrorList.Push(inlet_test::ErrorListResult(S_OK, {{0, 0, u"a"}, {2, 0, u"b"}}));
  EXPECT_EQ(pump->GetAlarm(), 2);
  // A failed read returns 0, keeps the previous text and does not latch. The result alone does not
  // tell the caller that the read failed.
  instrument_->GetErrorList.Push(E_FAIL);
  const std::string before = pump->ErrorText();
  EXPECT_EQ(pump->GetAlarm(), 0);
  EXPECT_EQ(pump->ErrorText(), before);
  EXPECT_FALSE(pump->ErrorLatched());
}

// The host sees every entry of the list, not only the fatal ones the control latches.
TEST_F(ComponentConnectionTest, AlarmEntriesReachTheHost) {
  std::vector<platform::host::InstrumentMessage> seen;
  platform::host::SetInstrumentMessageSink(
      [&](const platform::host::InstrumentMessage& message) { seen.push_back(message); });
  // The sink is held outside the test and captures seen by reference. The guard removes it even
  // when an ASSERT returns early, and because it is declared after seen it is destroyed before the
  // vector.
  struct Unset {
    ~Unset() { platform::host::SetInstrumentMessageSink({}); }
  } unset;
  auto pump = Make(PumpConnectionProfile());
  ASSERT_EQ(pump->Connect(), 1);
  instrument_->GetErrorList.Push(
      inlet_test::ErrorListResult(S_OK, {{2, 0, u"Seal wash low"}, {3, 0, u"Leak"}}));
  EXPECT_EQ(pump->GetAlarm(), 3);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].instrumentKey, pump->InstrumentKey());
  EXPECT_EQ(seen[0].level, 2);
  EXPECT_EQ(seen[0].text, "Seal wash low");
  EXPECT_EQ(seen[1].level, 3);
  EXPECT_EQ(seen[1].text, "Leak");
}

// The requestor text is built from shared status strings 57 and 37. Each path is cut down to its
// file name and escaped for XML: "C:\Lists\Batch & Co.spl" becomes "Batch &amp; Co.spl".
TEST_F(ComponentConnectionTest, ExclusiveControlRequestsAndReleases) {
  platform::QLStatusSetString(57, "C:\\Projects\\Alpha.pro");
  platform::QLStatusSetString(37, "C:\\Lists\\Batch & Co.spl");
  auto pump = Make(PumpConnectionProfile());
  EXPECT_EQ(pump->GenericOp(WM_ZEPHANE_REQUEST_EXCLUSIVE, 0), 1);  // no component yet: nothing
  ASSERT_EQ(pump->Connect(), 1);
  // Drops the Identify recorded by Connect, so that the operations compared below are just the
  // exclusive ones.
  instrument_->ClearLog();
  instrument_->RequestExclusive.Push(inlet_test::ExclusiveResult(S_OK, 1, u"someone"));
  EXPECT_EQ(pump->GenericOp(WM_ZEPHANE_REQUEST_EXCLUSIVE, 0), 1);
  EXPECT_EQ(pump->GenericOp(WM_ZEPHANE_RELEASE_EXCLUSIVE, 0), 1);
  // An unknown operation also returns 1 and reaches no component method. A result of 1 therefore
  // does not prove that GenericOp did anything.
  EXPECT_EQ(pump->GenericOp(0x7777, 0), 1);
  ASSERT_EQ(instrument_->Ops(), (std::vector<std::string>{"RequestExclusive", "ReleaseExclusive"}));
  const std::string requestor = instrument_->LastCall("RequestExclusive").args.at(0);
  EXPECT_NE(requestor.find("<Project>Alpha.pro</Project>"), std::string::npos) << requestor;
  EXPECT_NE(requestor.find("<SampleSet>Batch &amp; Co.spl</SampleSet>"), std::string::npos)
      << requestor;
  pump.reset();
  // The flags collect over all entries, so other lines and their order do not matter, but each
  // expected text must match in full, including the holder returned by the fake.
  bool sawGrant = false, sawRelease = false;
  for (const auto& entry : Delivered()) {
    sawGrant |= entry.text ==
                "RequestExclusive() HVR method returned with output param:\nbGranted:1\t"
                "bstrHolder:someone";
    sawRelease |= entry.text == "ReleaseExclusive() HVR method called";
  }
  EXPECT_TRUE(sawGrant);
  EXPECT_TRUE(sawRelease);
}

// GenericOp turns the atom into a name for the handler and then deletes the atom, so the sender
// must not use it again. Atom 0 means no name and reaches the handler as a null pointer. Neither
// step needs a connected component.
TEST_F(ComponentConnectionTest, RunWithoutInjectionTakesTheMethodNameFromAnAtom) {
  std::vector<std::string> started;
  auto handler = [&](const std::string* name) { started.push_back(name ? *name : "<none>"); };
  auto pump = Make(PumpConnectionProfile());
  const ATOM atom = GlobalAddAtom("Gradient A.met");
  ASSERT_NE(atom, 0);
  EXPECT_EQ(pump->GenericOp(WM_LC_RUN_NO_INJECT, atom, handler), 1);
  EXPECT_EQ(pump->GenericOp(WM_LC_RUN_NO_INJECT, 0, handler), 1);
  EXPECT_EQ(started, (std::vector<std::string>{"Gradient A.met", "<none>"}));
  char buffer[16];
  EXPECT_EQ(GlobalGetAtomName(atom, buffer, sizeof buffer), 0u);  // deleted

  auto gc = Make(GCConnectionProfile());
  // The GC answers 1 as well but does not call the handler, so the count stays at the two starts
  // made by the pump.
  EXPECT_EQ(gc->GenericOp(WM_LC_RUN_NO_INJECT, 0, handler), 1);
  EXPECT_EQ(started.size(), 2u);
}

}  // namespace
