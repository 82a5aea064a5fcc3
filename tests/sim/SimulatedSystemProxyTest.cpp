// The simulated system proxy: creating the component it is named and forwarding to it.

#include "sim/SimulatedSystemProxy.h"

#include "core/ConnectionProfile.h"
#include "sim/Simulators.h"
#include "tests/sim/SimulatedPumpFixture.h"
#include "tests/support/FakeInstrument.h"

namespace inlet_sim_test {
namespace {

// The fake instrument is registered under the first class by the tests that use it. The second is
// registered by none of them and stands for a component that cannot be created.
constexpr CLSID kFakeClass = platform::GuidLiteral("{2C8E4A61-0D3F-4B97-A5E2-7F1C6B9D0E34}");
constexpr CLSID kUnregisteredClass =
    platform::GuidLiteral("{9D4B2F70-C1A8-4E53-B6D9-0A7E3C5F1B28}");

// Builds on the pump's fixture so that its helpers, such as LoadAndTrigger and Status, drive the
// proxy through pump_ and data_ exactly as they drive a pump directly.
class SimulatedSystemProxyTest : public SimulatedPumpTest {
 protected:
  // Calls the factory directly, so no registration of the proxy is needed, and points pump_ at the
  // proxy's own instrument interface. A failed assertion returns only from this helper, not from
  // the test that called it.
  void CreateProxy() {
    ASSERT_EQ(
        inlet_sim::SimulatedSystemProxyFactory()(IidOf<ISystemInstrumentProxy>(), proxy_.PutVoid()),
        S_OK);
    ASSERT_EQ(proxy_.As(&pump_), S_OK);
  }

  ComPtr<ISystemInstrumentProxy> proxy_;
};

TEST_F(SimulatedSystemProxyTest, AnswersUnexpectedUntilGivenAComponent) {
  CreateProxy();
  LONG state = 0;
  BYTE offersError = 0;
  EXPECT_EQ(pump_->GetStatus(&state, &offersError), E_UNEXPECTED);
  EXPECT_EQ(pump_->Identify(u"", 1), E_UNEXPECTED);
  // Without a component the proxy still gives out its data interface, and only the calls on it are
  // refused. Once it has a component that offers no such interface, asking for it fails instead.
  ASSERT_EQ(pump_.As(&data_), S_OK);
  LONG length = 0;
  EXPECT_EQ(data_->GetData(0, &length, nullptr), E_UNEXPECTED);
  // This call succeeds even with no component behind the proxy.
  EXPECT_EQ(proxy_->ResetInstrumentPrivileges(), S_OK);

  // A class nobody registered leaves it without a component.
  EXPECT_EQ(proxy_->SetComponentCLSID(kUnregisteredClass, 1), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(pump_->GetStatus(&state, &offersError), E_UNEXPECTED);
}

TEST_F(SimulatedSystemProxyTest, RunsTheSimulatedPumpThroughTheProxy) {
  // SetComponentCLSID finds the pump by its class, so the class has to be registered before the
  // proxy is given it.
  const platform::ComponentRegistration registration =
      platform::ComponentRegistry::Instance().Register(
          inlet_sim::CLSID_SimulatedPump,
          inlet_sim::SimulatedPumpFactory(inlet_sim::CLSID_SimulatedPump));
  CreateProxy();
  ASSERT_EQ(proxy_->SetComponentCLSID(inlet_sim::CLSID_SimulatedPump, 1), S_OK);
  ASSERT_EQ(pump_.As(&data_), S_OK);

  LoadAndTrigger(kOneMinuteRamp);
  EXPECT_EQ(Status().state, kStateRunning);
  ASSERT_TRUE(WaitForState(kStateIdle));
  // One minute at two values a second, the same 120 a pump read directly delivers, so the proxy
  // neither drops nor repeats data.
  EXPECT_EQ(ReadChannel(inlet_sim::kPumpChannelFlow).size(), 120u);
  std::u16string report;
  ASSERT_EQ(pump_->PrintMethod(u"", u"", 4, &report), S_OK);
  EXPECT_NE(report.find(u"Run time: 1.00 min"), std::u16string::npos);
  EXPECT_EQ(proxy_->ResetInstrumentPrivileges(), S_OK);
}

TEST_F(SimulatedSystemProxyTest, ForwardsEveryCallAndRefusesAMissingDataInterface) {
  auto script = std::make_shared<inlet_test::FakeInstrumentScript>();
  // The fake is told to offer no data interface, which the proxy has to pass on as E_NOINTERFACE.
  script->offersDetector = false;
  const platform::ComponentRegistration registration =
      inlet_test::RegisterFakeInstrument(kFakeClass, script);
  CreateProxy();
  ASSERT_EQ(proxy_->SetComponentCLSID(kFakeClass, 3), S_OK);

  ComPtr<IDetector> data;
  EXPECT_EQ(pump_.As(&data), E_NOINTERFACE);
  BYTE at = 0;
  EXPECT_EQ(pump_->Identify(u"cfg", 1), S_OK);
  EXPECT_EQ(pump_->AtMethodConditions(&at), S_OK);
  EXPECT_EQ(pump_->Stop(0), S_OK);
  EXPECT_EQ(pump_->Reserved19(), E_NOTIMPL);
  // The script lists the calls in the order they reached the fake. Reserved19 is among them, so
  // its E_NOTIMPL came after the call was forwarded, and the earlier request for the interface
  // left no entry.
  EXPECT_EQ(script->Ops(),
            (std::vector<std::string>{"Identify", "AtMethodConditions", "Stop", "Reserved19"}));
  EXPECT_EQ(script->LastCall("Identify").args, (std::vector<std::string>{"cfg", "1"}));
}

TEST_F(SimulatedSystemProxyTest, ASecondComponentReplacesTheFirst) {
  auto first = std::make_shared<inlet_test::FakeInstrumentScript>();
  const platform::ComponentRegistration registration =
      inlet_test::RegisterFakeInstrument(kFakeClass, first);
  CreateProxy();
  ASSERT_EQ(proxy_->SetComponentCLSID(kFakeClass, 1), S_OK);
  // The proxy holds the only object made from the script, which lets the count show when it lets
  // go.
  EXPECT_EQ(first->LiveObjects(), 1);
  // A replacement that cannot be created does not leave the old component in use: the first is
  // released and the proxy is back to answering E_UNEXPECTED.
  EXPECT_EQ(proxy_->SetComponentCLSID(kUnregisteredClass, 1), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(first->LiveObjects(), 0) << "released once replaced";
  EXPECT_EQ(pump_->Identify(u"", 1), E_UNEXPECTED);
}

// Here both objects are found by class: CoCreateInstance makes the proxy, and the proxy then makes
// the pump. Neither works unless RegisterSimulators has run first.
TEST_F(SimulatedSystemProxyTest, RegisterSimulatorsOffersPumpAndProxy) {
  inlet_sim::RegisterSimulators(platform::ComponentRegistry::Instance());
  ASSERT_EQ(CoCreateInstance(CLSID_PumpSystemProxy, nullptr, CLSCTX_INPROC_SERVER,
                             IidOf<ISystemInstrumentProxy>(), proxy_.PutVoid()),
            S_OK);
  ASSERT_EQ(proxy_->SetComponentCLSID(inlet_sim::CLSID_SimulatedPump, 1), S_OK);
  ASSERT_EQ(proxy_.As(&pump_), S_OK);
  ASSERT_EQ(pump_->Identify(u"", 1), S_OK);
  EXPECT_EQ(State(), kStateIdle);
}

}  // namespace
}  // namespace inlet_sim_test
