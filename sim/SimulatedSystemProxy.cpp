/*
 * Stands between a control and an instrument component created by class identifier, passing calls
 * through and answering for itself when there is nothing to pass them to. SetComponentCLSID fills
 * the shared Data; the instrument and data methods go through Data::Forward, which copies the
 * interface pointer under the mutex and makes the call after releasing it. The methods differ in
 * the interface they name: IInstrument for control calls, IDetector for channel and data calls.
 * SetComponentCLSID has to succeed before forwarding can work. QueryInterface consults the same
 * state, so its answer for IDetector can change once a component is set.
 */
#include "sim/SimulatedSystemProxy.h"

#include <mutex>
#include <new>
#include <type_traits>

namespace inlet_sim {

struct SimulatedSystemProxy::Data {
  // Guards the three fields below. Calls are forwarded outside it: the component serialises
  // its own calls, and a slow one must not hold up a SetComponentCLSID.
  std::mutex mutex;
  // Tells "no component yet" from "a component without IDetector"; a null detector pointer alone
  // cannot. While it is true, instrument is not null.
  bool componentSet = false;
  ComPtr<IInstrument> instrument;
  ComPtr<IDetector> detector;

  // Calls the component through its interface, or answers why there is none.
  template <class Interface, class Call>
  HRESULT Forward(Call&& call) {
    try {
      // This reference keeps the component alive through the call even if SetComponentCLSID
      // replaces it meanwhile. It is declared outside the locked block, so if it turns out to be
      // the last one, the release also happens with the mutex free.
      ComPtr<Interface> target;
      {
        std::lock_guard lock(mutex);
        // The choice is made at compile time, so the branch not taken need not compile for the
        // other pointer type. An interface other than IInstrument lands in the detector branch.
        if constexpr (std::is_same_v<Interface, IInstrument>) {
          target = instrument;
        } else {
          target = detector;
        }
        // Before a component is set, GetData answers E_UNEXPECTED. With a component lacking
        // IDetector it answers E_NOINTERFACE, while GetStatus still goes through.
        if (!target) return componentSet ? E_NOINTERFACE : E_UNEXPECTED;
      }
      return call(*target.Get());
    } catch (...) {
      // An exception from the forwarded call ends here, so the caller gets an HRESULT instead of a
      // C++ exception crossing the interface.
      return E_FAIL;
    }
  }
};

SimulatedSystemProxy::SimulatedSystemProxy() : data_(std::make_unique<Data>()) {}
// Defined here because destroying the unique_ptr needs the complete Data type, which the header
// only declares.
SimulatedSystemProxy::~SimulatedSystemProxy() = default;

HRESULT SimulatedSystemProxy::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IidOf<IDetector>()) {
    std::lock_guard lock(data_->mutex);
    // Until a component is set the request falls through to the base class, since it is not yet
    // known whether data calls will work. An IDetector pointer handed out that early stays usable,
    // and its calls answer E_NOINTERFACE if the component turns out to lack the interface.
    if (data_->componentSet && !data_->detector) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
  }
  return ComObject::QueryInterface(iid, object);
}

HRESULT SimulatedSystemProxy::SetComponentCLSID(CLSID instrument, LONG /*inletNumber*/) {
  ComPtr<IInstrument> created;
  // Creation runs before the lock is taken, so calls to the current component carry on while the
  // new one is being built.
  HRESULT hr = CoCreateInstance(instrument, nullptr, CLSCTX_INPROC_SERVER, IidOf<IInstrument>(),
                                created.PutVoid());
  // Success with a null pointer is turned into a failure, which keeps the rule that a set
  // component has an instrument pointer.
  if (SUCCEEDED(hr) && !created) hr = E_POINTER;
  ComPtr<IDetector> detector;
  // The result is dropped on purpose: a component without IDetector is acceptable, and the null
  // pointer records it.
  if (SUCCEEDED(hr)) (void)created.As(&detector);
  // The old component is released after the lock, in case its destruction calls back.
  ComPtr<IInstrument> oldInstrument;
  ComPtr<IDetector> oldDetector;
  {
    std::lock_guard lock(data_->mutex);
    // The old pointers are taken out whatever the outcome, so after a failed creation forwarded
    // calls answer E_UNEXPECTED and do not reach the previous component.
    oldInstrument = std::move(data_->instrument);
    oldDetector = std::move(data_->detector);
    data_->componentSet = SUCCEEDED(hr);
    if (SUCCEEDED(hr)) {
      data_->instrument = std::move(created);
      data_->detector = std::move(detector);
    }
  }
  return hr;
}

// Answered here without being forwarded, so it succeeds even before a component is set.
HRESULT SimulatedSystemProxy::ResetInstrumentPrivileges() {
  return S_OK;
}

// Capturing by reference is sound here and in the methods below, because Forward runs the lambda
// before it returns and does not keep it.
HRESULT SimulatedSystemProxy::Identify(const std::u16string& configuration, LONG option) {
  return data_->Forward<IInstrument>(
      [&](IInstrument& i) { return i.Identify(configuration, option); });
}
HRESULT SimulatedSystemProxy::Reserved4() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.Reserved4(); });
}
// When the proxy answers for itself, the report is left unwritten, so the result code must be
// checked before reading it.
HRESULT SimulatedSystemProxy::PrintMethod(const std::u16string& methodXml,
                                          const std::u16string& extra, LONG printType,
                                          std::u16string* report) {
  return data_->Forward<IInstrument>(
      [&](IInstrument& i) { return i.PrintMethod(methodXml, extra, printType, report); });
}
// The proxy keeps no copy of the method. After SetComponentCLSID swaps the component, the new one
// has to be sent the method again.
HRESULT SimulatedSystemProxy::SetupMethod(const std::u16string& methodXml,
                                          BYTE gotoInitialConditions, BYTE noEventRun,
                                          const std::u16string& extra) {
  return data_->Forward<IInstrument>([&](IInstrument& i) {
    return i.SetupMethod(methodXml, gotoInitialConditions, noEventRun, extra);
  });
}
HRESULT SimulatedSystemProxy::Reserved7() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.Reserved7(); });
}
HRESULT SimulatedSystemProxy::Reserved8() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.Reserved8(); });
}
HRESULT SimulatedSystemProxy::AtMethodConditions(BYTE* atConditions) {
  return data_->Forward<IInstrument>(
      [&](IInstrument& i) { return i.AtMethodConditions(atConditions); });
}
HRESULT SimulatedSystemProxy::Reserved10() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.Reserved10(); });
}
HRESULT SimulatedSystemProxy::RunFunctions(const std::u16string& functionsXml) {
  return data_->Forward<IInstrument>([&](IInstrument& i) { return i.RunFunctions(functionsXml); });
}
HRESULT SimulatedSystemProxy::EnableRun(BYTE externalTrigger, LONG reserved) {
  return data_->Forward<IInstrument>(
      [&](IInstrument& i) { return i.EnableRun(externalTrigger, reserved); });
}
HRESULT SimulatedSystemProxy::TriggerMethod() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.TriggerMethod(); });
}
HRESULT SimulatedSystemProxy::Stop(LONG reserved) {
  return data_->Forward<IInstrument>([&](IInstrument& i) { return i.Stop(reserved); });
}
HRESULT SimulatedSystemProxy::Reserved15() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.Reserved15(); });
}
// The three outputs are filled by the component alone; on E_UNEXPECTED they still hold whatever
// the caller put there.
HRESULT SimulatedSystemProxy::GetStatusDetail(LONG* state, BYTE* offersError,
                                              std::u16string* statusXml) {
  return data_->Forward<IInstrument>(
      [&](IInstrument& i) { return i.GetStatusDetail(state, offersError, statusXml); });
}
HRESULT SimulatedSystemProxy::GetStatus(LONG* state, BYTE* offersError) {
  return data_->Forward<IInstrument>(
      [&](IInstrument& i) { return i.GetStatus(state, offersError); });
}
HRESULT SimulatedSystemProxy::GetErrorList(std::vector<ErrorListEntry>* entries) {
  return data_->Forward<IInstrument>([&](IInstrument& i) { return i.GetErrorList(entries); });
}
HRESULT SimulatedSystemProxy::Reserved19() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.Reserved19(); });
}
HRESULT SimulatedSystemProxy::Reserved20() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.Reserved20(); });
}
HRESULT SimulatedSystemProxy::Reserved21() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.Reserved21(); });
}
HRESULT SimulatedSystemProxy::Reserved22() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.Reserved22(); });
}
HRESULT SimulatedSystemProxy::Reserved23() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.Reserved23(); });
}
HRESULT SimulatedSystemProxy::Reserved24() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.Reserved24(); });
}
HRESULT SimulatedSystemProxy::Reserved25() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.Reserved25(); });
}
HRESULT SimulatedSystemProxy::Reserved26() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.Reserved26(); });
}
// No record of the grant is kept here. If the component is replaced in between, ReleaseExclusive
// goes to the new one, not to the one that granted the request.
HRESULT SimulatedSystemProxy::RequestExclusive(const std::u16string& requestor, BYTE* granted,
                                               std::u16string* holder) {
  return data_->Forward<IInstrument>(
      [&](IInstrument& i) { return i.RequestExclusive(requestor, granted, holder); });
}
HRESULT SimulatedSystemProxy::ReleaseExclusive() {
  return data_->Forward<IInstrument>([](IInstrument& i) { return i.ReleaseExclusive(); });
}

// The method pointer is passed on as it is, null included, so its meaning is left to the
// component.
HRESULT SimulatedSystemProxy::GetChannels(const std::u16string* methodXml,
                                          std::vector<ChannelDescription>* channels) {
  return data_->Forward<IDetector>(
      [&](IDetector& d) { return d.GetChannels(methodXml, channels); });
}
HRESULT SimulatedSystemProxy::SelectChannels(const std::vector<ChannelSelection>& selection) {
  return data_->Forward<IDetector>([&](IDetector& d) { return d.SelectChannels(selection); });
}
// Length and buffer go through unchecked and unchanged; their contract is the component's.
HRESULT SimulatedSystemProxy::GetData(LONG channel, LONG* byteLength, BYTE* buffer) {
  return data_->Forward<IDetector>(
      [&](IDetector& d) { return d.GetData(channel, byteLength, buffer); });
}

// Each proxy made by the factory has its own Data, so a component set on one is not visible
// through another.
platform::ComponentFactory SimulatedSystemProxyFactory() {
  return [](REFIID iid, void** out) {
    return platform::CreateComObject<SimulatedSystemProxy>(iid, out);
  };
}

}  // namespace inlet_sim
