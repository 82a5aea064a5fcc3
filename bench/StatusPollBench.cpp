// One status poll of the pump and of the GC control on a component that answers at once with a
// realistic status XML, beside bare pugixml reading the same fields from the same XML: the peer
// asks the component for the same status and parses and reads it with direct child walks. The
// polls run with the default thresholds (Trace entries rejected) and with Trace entries
// accepted and delivered. Names end in /inlet or /pugixml; scripts/bench pairs them.

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/InletSystemStatus.h"
#include "gc/CorvanGenGCPlugInCtrl.h"
#include "instrument/InstrumentInterfaces.h"
#include "platform/com/ComponentRegistry.h"
#include "platform/host/SharedStatus.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "pump/CorvanGenPumpPlugInCtrl.h"

namespace {

// Sets a fixed status answer against two readers of it: the plug-in controls and plain pugixml
// code. `StatusComponent` holds one XML text and returns it on each detail call, so no instrument
// or input varies between iterations. On the control side, `Setup` registers that component and
// writes the registry keys, then `Poll` builds a control, initialises it once and times only
// `ReadStatus`. The peers create the component directly, without registry or control, and time the
// two status calls, the parse and the field reads.
constexpr CLSID kComponentClass = platform::GuidLiteral("{0B6F3E21-9C4D-4A7E-8F12-5D3C7B9A0E64}");

// What the simulators send while a run goes on.
constexpr const char16_t* kPumpXml =
    u"<PumpStatus><State>5</State><Flow>1.0000</Flow><FlowUnits>mL/min</FlowUnits>"
    u"<CompositionA>62.50</CompositionA><CompositionB>37.50</CompositionB>"
    u"<RunTime>3.2500</RunTime><Pressure>182.41</Pressure>"
    u"<FlowSourceA>A1</FlowSourceA><FlowSourceB>B1</FlowSourceB><VentState>Closed</VentState>"
    u"<AuxiliaryFlow>0.0000</AuxiliaryFlow><AuxiliaryPressure>0.00</AuxiliaryPressure>"
    u"</PumpStatus>";
// The oven, column and sampler figures sit one level deeper than `State` or `Readiness`, so the
// peer reaches them through `Grandchild` and the others through `child`. A field moved between
// levels here would read as 0 in the peer without any error.
constexpr const char16_t* kGcXml =
    u"<GCStatus><State>5</State><Power>On</Power><Readiness>Ready</Readiness>"
    u"<RunTimeRemaining>11.75</RunTimeRemaining><CryoTimeOut>30.00</CryoTimeOut>"
    u"<RunState>Run</RunState><Oven><OvenTemp>142.5</OvenTemp><OvenSetpoint>145.0</OvenSetpoint>"
    u"</Oven><Inlet><Column0Pressure>12.40</Column0Pressure><Column0Flow>1.200</Column0Flow>"
    u"<Column1Pressure>11.90</Column1Pressure><Column1Flow>1.150</Column1Flow></Inlet>"
    u"<ALS><ALSCurrentState>Idle</ALSCurrentState></ALS></GCStatus>";

// Answers every status call with the same state and XML, everything else with success.
class StatusComponent final : public platform::ComObject<IInstrument> {
 public:
  // Copies the literal into an owned string, so the object does not depend on the pointer after
  // construction.
  explicit StatusComponent(const char16_t* xml) : xml_(xml) {}
  HRESULT Identify(const std::u16string&, LONG) override { return S_OK; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT PrintMethod(const std::u16string&, const std::u16string&, LONG,
                      std::u16string*) override {
    return E_NOTIMPL;
  }
  HRESULT SetupMethod(const std::u16string&, BYTE, BYTE, const std::u16string&) override {
    return S_OK;
  }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT AtMethodConditions(BYTE* at) override {
    *at = 1;
    return S_OK;
  }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT RunFunctions(const std::u16string&) override { return S_OK; }
  HRESULT EnableRun(BYTE, LONG) override { return S_OK; }
  HRESULT TriggerMethod() override { return S_OK; }
  HRESULT Stop(LONG) override { return S_OK; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  // Assigns a copy of the whole text to the caller's string, so the cost of that copy falls inside
  // each timed poll, for the control and the peer alike. The out pointers are written without a
  // null check: callers must pass all three.
  HRESULT GetStatusDetail(LONG* state, BYTE* offersError, std::u16string* xml) override {
    *state = kStateRunning;
    *offersError = 0;
    *xml = xml_;
    return S_OK;
  }
  HRESULT GetStatus(LONG* state, BYTE* offersError) override {
    *state = kStateRunning;
    *offersError = 0;
    return S_OK;
  }
  // Clears the caller's vector, so entries left from an earlier call cannot be taken for new ones.
  HRESULT GetErrorList(std::vector<ErrorListEntry>* entries) override {
    entries->clear();
    return S_OK;
  }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT Reserved20() override { return E_NOTIMPL; }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved23() override { return E_NOTIMPL; }
  HRESULT Reserved24() override { return E_NOTIMPL; }
  HRESULT Reserved25() override { return E_NOTIMPL; }
  HRESULT Reserved26() override { return E_NOTIMPL; }
  HRESULT RequestExclusive(const std::u16string&, BYTE* granted, std::u16string*) override {
    *granted = 1;
    return S_OK;
  }
  HRESULT ReleaseExclusive() override { return S_OK; }

 private:
  std::u16string xml_;
};

// The registry, the component and the shared status a control is set up with.
struct Setup {
  // The factory lambda keeps the bare `xml` pointer and builds a component from it on each
  // request, so the text must outlive the registration; the two constant arrays do.
  Setup(const char* key, const char* type, const char* logger, const char16_t* xml, bool trace)
      : registration(platform::ComponentRegistry::Instance().Register(
            kComponentClass, [xml](REFIID iid, void** out) {
              return platform::CreateComObject<StatusComponent>(iid, out, xml);
            })) {
    // The key name ends the path: "Pump1" gives SOFTWARE\Corvan\Instruments\Pump1. `Poll` passes
    // the same name to the control, and `ProxyCLSID` must hold the class registered above.
    const std::string path = std::string("SOFTWARE\\Corvan\\Instruments\\") + key;
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, path, "ProxyCLSID",
                                platform::FormatGuid(kComponentClass));
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, path, "InstrumentType", type);
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, path, "InterfaceType", "Serial");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, path, "Label", "L");
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, path, "SolventCount", 2);
    // Without `trace` neither value is written, which leaves the thresholds at their defaults.
    if (trace) {
      const std::string logKey =
          std::string("SOFTWARE\\Brisolant\\Inlets\\InletEventLogging\\") + logger;
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, logKey, "LogLevel", "Trace");
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, logKey, "LogType", "Information");
    }
  }
  // Declaration order matters: the registry scope is built before the constructor body writes its
  // keys, and the registration, declared last, is released first.
  platform::ScopedRegistry registry;
  platform::ScopedSharedStatus sharedStatus;
  platform::ComponentRegistration registration;
};

template <class Control>
void Poll(benchmark::State& state, const char* key, const char* type, const char* logger,
          const char16_t* xml, bool trace) {
  // Declared before the control, so it is destroyed after it: the registry, shared status and
  // registration last as long as the control does.
  Setup setup(key, type, logger, xml, trace);
  Control control(1, key);
  if (control.Initialise() != 1) {
    state.SkipWithError("the control did not initialise");
    return;
  }
  for (auto _ : state) {
    // A fresh status each time, so building and destroying it counts towards the measured poll.
    CInletSystemStatus status;
    benchmark::DoNotOptimize(control.ReadStatus(status));
    benchmark::DoNotOptimize(status);
  }
}

void BM_PumpPollInlet(benchmark::State& state) {
  Poll<CCorvanGenPumpPlugInCtrl>(state, "Pump1", "LC", "CCorvanGenPumpPlugInCtrl", kPumpXml,
                                 state.range(0) != 0);
}
void BM_GcPollInlet(benchmark::State& state) {
  Poll<CCorvanGenGCPlugInCtrl>(state, "GC1", "GC", "CCorvanGenGCPlugInCtrl", kGcXml,
                               state.range(0) != 0);
}

// A missing or empty element gives an empty string from pugixml, which `strtof` turns into 0;
// "62.50" gives 62.5.
float Number(pugi::xml_node node) {
  return std::strtof(node.child_value(), nullptr);
}

// The peer: the same component calls, a parse of the same text, the same fields.
void BM_PumpPollPeer(benchmark::State& state) {
  ComPtr<IInstrument> component;
  platform::CreateComObject<StatusComponent>(IidOf<IInstrument>(), component.PutVoid(), kPumpXml);
  for (auto _ : state) {
    LONG s = 0;
    BYTE offersError = 0;
    std::u16string xml;
    component->GetStatusDetail(&s, &offersError, &xml);
    component->GetStatus(&s, &offersError);
    pugi::xml_document document;
    // `load_buffer` takes a size in bytes, hence the factor: 10 UTF-16 units are 20 bytes. The
    // encoding is named because the text carries no byte order mark.
    document.load_buffer(xml.data(), xml.size() * sizeof(char16_t), pugi::parse_default,
                         pugi::encoding_utf16_le);
    const pugi::xml_node root = document.document_element();
    float figures[6] = {Number(root.child("Flow")),         Number(root.child("CompositionA")),
                        Number(root.child("CompositionB")), Number(root.child("RunTime")),
                        Number(root.child("Pressure")),     0.0f};
    // Fills the slot left at 0 above with a factor: "mL/min" gives 1, as with this XML, and any
    // other text, or none, gives 0.001.
    figures[5] =
        std::string_view(root.child("FlowUnits").child_value()) == "mL/min" ? 1.0f : 0.001f;
    benchmark::DoNotOptimize(figures);
  }
}

// The first grandchild of the document element named `name`, as /*/*/name finds it.
pugi::xml_node Grandchild(pugi::xml_node root, const char* name) {
  // Takes the first match in document order. For "OvenTemp" the children before `Oven` yield empty
  // nodes, which test false, and the search ends there. A direct child of the root is not found.
  for (pugi::xml_node child : root.children())
    if (pugi::xml_node found = child.child(name)) return found;
  // An empty node is safe to read from: its text is empty, so `Number` gives 0 and the comparisons
  // give false.
  return {};
}

void BM_GcPollPeer(benchmark::State& state) {
  ComPtr<IInstrument> component;
  platform::CreateComObject<StatusComponent>(IidOf<IInstrument>(), component.PutVoid(), kGcXml);
  for (auto _ : state) {
    LONG s = 0;
    BYTE offersError = 0;
    std::u16string xml;
    component->GetStatus(&s, &offersError);
    component->GetStatusDetail(&s, &offersError, &xml);
    pugi::xml_document document;
    document.load_buffer(xml.data(), xml.size() * sizeof(char16_t), pugi::parse_default,
                         pugi::encoding_utf16_le);
    const pugi::xml_node root = document.document_element();
    // A prefix test, so longer text beginning with "Ready" also counts, while "Not Ready" does
    // not. The view points into `document` and is used only while that lives.
    const bool ready = std::string_view(root.child("Readiness").child_value()).starts_with("Ready");
    const bool prep =
        std::string_view(Grandchild(root, "ALSCurrentState").child_value()) == "Preparing Samples";
    float figures[7] = {
        Number(Grandchild(root, "Column0Pressure")), Number(Grandchild(root, "Column1Pressure")),
        Number(Grandchild(root, "Column0Flow")),     Number(Grandchild(root, "Column1Flow")),
        Number(root.child("CryoTimeOut")),           Number(root.child("RunTimeRemaining")),
        Number(Grandchild(root, "OvenTemp"))};
    // Compares the whole text, so the "Run" in this XML gives false.
    const bool post = std::string_view(root.child("RunState").child_value()) == "Post Run";
    benchmark::DoNotOptimize(figures);
    benchmark::DoNotOptimize(ready);
    benchmark::DoNotOptimize(prep);
    benchmark::DoNotOptimize(post);
  }
}

// Arguments 0 and 1 become the `trace` flag, giving two results, Trace:0 and Trace:1. The peer
// takes no argument, since it has no logging to switch.
BENCHMARK(BM_PumpPollInlet)->ArgName("Trace")->Arg(0)->Arg(1)->Name("Poll/Pump/inlet");
BENCHMARK(BM_PumpPollPeer)->Name("Poll/Pump/pugixml");
BENCHMARK(BM_GcPollInlet)->ArgName("Trace")->Arg(0)->Arg(1)->Name("Poll/GC/inlet");
BENCHMARK(BM_GcPollPeer)->Name("Poll/GC/pugixml");

}  // namespace
