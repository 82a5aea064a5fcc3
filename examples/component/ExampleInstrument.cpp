// A minimal instrument component built as a shared library of its own. It links nothing of the
// inlet library: the component model it needs is inline in the headers below, and it calls no
// function of the library. docs/components.md walks through it.
//
// The host reaches it by class identifier {6A3E5C10-2F7B-4D84-9C1E-5B0A7D3F8E21} once the
// registry names this library under HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32.

#include <atomic>
#include <new>
#include <string>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/Com.h"
#include "platform/com/ComponentLibrary.h"

namespace {

constexpr CLSID CLSID_ExampleInstrument =
    platform::GuidLiteral("{6A3E5C10-2F7B-4D84-9C1E-5B0A7D3F8E21}");

// Objects alive and LockServer locks held, for InletCanUnloadNow.
std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};

// Written for one thread: the host reaches it from other threads only through proxies that
// serialise the calls, so it needs no lock of its own.
class ExampleInstrument final : public platform::ComObject<IInstrument> {
 public:
  ExampleInstrument() { ++liveObjects; }

  HRESULT Identify(const std::u16string& configuration, LONG /*option*/) override {
    if (configuration.empty()) return E_INVALIDARG;
    // Nothing may throw out of a component: a copy that runs out of memory is answered.
    try {
      configuration_ = configuration;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // The report names the configuration it was identified with, then the method as given.
  HRESULT PrintMethod(const std::u16string& methodXml, const std::u16string& /*extra*/,
                      LONG /*printType*/, std::u16string* report) override {
    if (!report) return E_POINTER;
    try {
      *report = u"Example instrument\nConfiguration: " + configuration_ + u"\nMethod: " + methodXml;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT SetupMethod(const std::u16string&, BYTE, BYTE, const std::u16string&) override {
    return S_OK;
  }
  HRESULT AtMethodConditions(BYTE* atConditions) override {
    if (!atConditions) return E_POINTER;
    *atConditions = 1;
    return S_OK;
  }
  HRESULT RunFunctions(const std::u16string&) override { return S_OK; }
  HRESULT EnableRun(BYTE, LONG) override { return S_OK; }
  HRESULT TriggerMethod() override { return S_OK; }
  HRESULT Stop(LONG) override { return S_OK; }

  HRESULT GetStatusDetail(LONG* state, BYTE* offersError, std::u16string* statusXml) override {
    if (!statusXml) return E_POINTER;
    statusXml->clear();
    return GetStatus(state, offersError);
  }
  HRESULT GetStatus(LONG* state, BYTE* offersError) override {
    if (!state || !offersError) return E_POINTER;
    *state = kStateIdle;
    *offersError = 0;
    return S_OK;
  }
  HRESULT GetErrorList(std::vector<ErrorListEntry>* entries) override {
    if (!entries) return E_POINTER;
    entries->clear();
    return S_OK;
  }

  // One holder at a time; the holder asking again is granted again.
  HRESULT RequestExclusive(const std::u16string& requestor, BYTE* granted,
                           std::u16string* holder) override {
    if (!granted || !holder) return E_POINTER;
    try {
      if (holder_.empty()) holder_ = requestor;
      *holder = holder_;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    *granted = holder_ == requestor ? 1 : 0;
    return S_OK;
  }
  HRESULT ReleaseExclusive() override {
    holder_.clear();
    return S_OK;
  }

  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT Reserved20() override { return E_NOTIMPL; }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved23() override { return E_NOTIMPL; }
  HRESULT Reserved24() override { return E_NOTIMPL; }
  HRESULT Reserved25() override { return E_NOTIMPL; }
  HRESULT Reserved26() override { return E_NOTIMPL; }

 private:
  ~ExampleInstrument() override { --liveObjects; }

  std::u16string configuration_;
  std::u16string holder_;
};

class ExampleFactory final : public platform::ComObject<IClassFactory> {
 public:
  ExampleFactory() { ++liveObjects; }

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return platform::CreateComObject<ExampleInstrument>(iid, object);
  }
  HRESULT LockServer(BOOL lock) override {
    serverLocks += lock ? 1 : -1;
    return S_OK;
  }

 private:
  ~ExampleFactory() override { --liveObjects; }
};

}  // namespace

extern "C" HRESULT InletGetClassObject(const CLSID* clsid, const IID* iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!clsid || !iid) return E_INVALIDARG;
  if (*clsid != CLSID_ExampleInstrument) return CLASS_E_CLASSNOTAVAILABLE;
  return platform::CreateComObject<ExampleFactory>(*iid, object);
}

extern "C" HRESULT InletCanUnloadNow() {
  return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}
