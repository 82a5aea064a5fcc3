/*
 * Test double for checking that calls to a single-threaded component arrive one at a time. Every
 * interface method constructs an Entry, directly or through Enter, which counts the call, detects
 * another one still inside, and lingers before the method's answer goes back. The answers are
 * fixed or derived from the arguments, so a test can tell whether values crossed a proxy intact.
 * Results are read through the accessors, which make no Entry and so do not count as calls.
 */
#pragma once
// A component written for one thread, implementing all four instrument interfaces, that notices
// when two calls are inside it at once.

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/Com.h"

namespace marshal_test {

// Offered by the component, but no proxy is registered for it.
struct IUnproxied : IUnknown {
  virtual HRESULT Ping() = 0;

 protected:
  // Protected, so nobody can delete a component through this interface; a COM object ends through
  // Release.
  ~IUnproxied() = default;
};

}  // namespace marshal_test

// Sits at global scope because a template cannot be specialized from inside an unrelated
// namespace.
template <>
struct InterfaceId<marshal_test::IUnproxied> {
  static constexpr IID value = platform::GuidLiteral("{5D8A2E64-0B7C-4F19-A3E6-92C4B1D07F51}");
};

namespace marshal_test {

// Raised by the constructor and lowered by the destructor, so a reference that is never released
// shows up as a count that stays high. Atomic because components may be created and destroyed on
// different threads.
inline std::atomic<int> liveComponents{0};

class GuardedInstrument final : public platform::ComObject<IInstrument, IDetector, IAutosampler,
                                                           ISystemInstrumentProxy, IUnproxied> {
 public:
  GuardedInstrument() { ++liveComponents; }

  // Calls that were inside the component while another one was.
  int Overlaps() const { return overlaps_; }
  // Includes calls that return a failure or throw, since counting happens on entry.
  int Calls() const { return calls_; }
  // Read only once every proxy's calls are over.
  const std::u16string& Configuration() const { return configuration_; }
  // Returns a reference to a plain member, so the rule for Configuration() applies here too.
  const CLSID& ProxiedClass() const { return proxiedClass_; }

  HRESULT Identify(const std::u16string& configuration, LONG) override {
    const Entry entry(*this);
    configuration_ = configuration;
    return S_OK;
  }
  HRESULT PrintMethod(const std::u16string& methodXml, const std::u16string&, LONG,
                      std::u16string* report) override {
    const Entry entry(*this);
    *report = u"printed " + methodXml;
    return S_OK;
  }
  HRESULT SetupMethod(const std::u16string&, BYTE, BYTE, const std::u16string&) override {
    return Enter();
  }
  HRESULT AtMethodConditions(BYTE* atConditions) override {
    const Entry entry(*this);
    *atConditions = 1;
    return S_OK;
  }
  HRESULT RunFunctions(const std::u16string&) override { return Enter(); }
  HRESULT EnableRun(BYTE, LONG) override { return Enter(); }
  HRESULT TriggerMethod() override { return Enter(); }
  // -1 throws a standard exception, -2 anything else.
  HRESULT Stop(LONG reserved) override {
    // Stack unwinding destroys the entry when a throw below leaves the method. Otherwise inside_
    // would stay raised and each later call would count as an overlap.
    const Entry entry(*this);
    if (reserved == -1) throw std::runtime_error("component fault");
    if (reserved == -2) throw 42;
    return S_OK;
  }
  HRESULT GetStatusDetail(LONG* state, BYTE* offersError, std::u16string* statusXml) override {
    const Entry entry(*this);
    *state = kStateRunning;
    *offersError = 1;
    *statusXml = u"<Status/>";
    return S_OK;
  }
  // Answers with a different state and flag from GetStatusDetail, so mixing up the two methods is
  // visible to the caller.
  HRESULT GetStatus(LONG* state, BYTE* offersError) override {
    const Entry entry(*this);
    *state = kStateIdle;
    *offersError = 0;
    return S_OK;
  }
  HRESULT GetErrorList(std::vector<ErrorListEntry>* entries) override {
    const Entry entry(*this);
    *entries = {{2, 0, u"lamp"}};
    return S_OK;
  }
  HRESULT RequestExclusive(const std::u16string& requestor, BYTE* granted,
                           std::u16string* holder) override {
    const Entry entry(*this);
    *granted = 1;
    *holder = requestor;
    return S_OK;
  }
  HRESULT ReleaseExclusive() override { return Enter(); }
  HRESULT Reserved4() override { return Enter(E_NOTIMPL); }
  HRESULT Reserved7() override { return Enter(E_NOTIMPL); }
  HRESULT Reserved8() override { return Enter(E_NOTIMPL); }
  HRESULT Reserved10() override { return Enter(E_NOTIMPL); }
  HRESULT Reserved15() override { return Enter(E_NOTIMPL); }
  HRESULT Reserved19() override { return Enter(E_NOTIMPL); }
  HRESULT Reserved20() override { return Enter(E_NOTIMPL); }
  HRESULT Reserved21() override { return Enter(E_NOTIMPL); }
  HRESULT Reserved22() override { return Enter(E_NOTIMPL); }
  HRESULT Reserved23() override { return Enter(E_NOTIMPL); }
  HRESULT Reserved24() override { return Enter(E_NOTIMPL); }
  HRESULT Reserved25() override { return Enter(E_NOTIMPL); }
  HRESULT Reserved26() override { return Enter(E_NOTIMPL); }

  HRESULT GetChannels(const std::u16string* methodXml,
                      std::vector<ChannelDescription>* channels) override {
    const Entry entry(*this);
    ChannelDescription channel;
    // The number reveals whether a null pointer arrived as null: null gives 1, while any string,
    // even an empty one, gives 2.
    channel.number = methodXml ? 2 : 1;
    channel.name = u"UV";
    *channels = {channel};
    return S_OK;
  }
  HRESULT SelectChannels(const std::vector<ChannelSelection>& selection) override {
    const Entry entry(*this);
    return selection.empty() ? E_INVALIDARG : S_OK;
  }
  HRESULT GetData(LONG channel, LONG* byteLength, BYTE* buffer) override {
    const Entry entry(*this);
    // byteLength carries the buffer's capacity in and the bytes written out. On failure neither it
    // nor the buffer is touched.
    if (*byteLength < 1) return E_INVALIDARG;
    // Keeps only the low byte of the channel: 3 gives 3, 258 gives 2.
    buffer[0] = static_cast<BYTE>(channel);
    *byteLength = 1;
    return S_OK;
  }

  HRESULT Reserved3() override { return Enter(E_NOTIMPL); }
  HRESULT ValidateSampleParameters(const std::u16string& vial, float volume,
                                   const std::u16string& vialAgain, const std::u16string&,
                                   BYTE* valid) override {
    // An unacceptable sample is still a successful call: equal vials with volume 5 give 1, with
    // volume 0 they give 0, and both return S_OK.
    const Entry entry(*this);
    *valid = vial == vialAgain && volume > 0 ? 1 : 0;
    return S_OK;
  }
  HRESULT SetBedLayout(const std::u16string&) override { return Enter(); }
  HRESULT Reserved6() override { return Enter(E_NOTIMPL); }
  HRESULT DrawSample(float, const std::u16string&, BYTE, float, const std::u16string&) override {
    return Enter();
  }

  HRESULT SetComponentCLSID(CLSID instrument, LONG) override {
    const Entry entry(*this);
    proxiedClass_ = instrument;
    return S_OK;
  }
  HRESULT ResetInstrumentPrivileges() override { return Enter(); }

  HRESULT Ping() override { return Enter(); }

 private:
  // Private, so a component cannot live on the stack or be deleted directly; destruction goes
  // through the base class.
  ~GuardedInstrument() override { --liveComponents; }

  // Marks a call as inside the component for its duration. The plain counter is what a
  // component written for one thread would keep: ThreadSanitizer reports it if calls overlap
  // even where the atomic count happens not to.
  class Entry {
   public:
    explicit Entry(GuardedInstrument& component) : component_(component) {
      // The increment and the test use one atomic result, so of two simultaneous arrivals exactly
      // one sees 2. Three calls inside together add two overlaps, not three.
      if (++component_.inside_ > 1) ++component_.overlaps_;
      ++component_.calls_;
      ++component_.unguardedCalls_;
      // Stays inside a while, so that an unserialised call would meet this one.
      for (int i = 0; i < 20; ++i) std::this_thread::yield();
    }
    ~Entry() { --component_.inside_; }
    // A copy would lower inside_ twice for a single increment.
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    GuardedInstrument& component_;
  };

  // Serves methods with nothing to do but be counted; the result is passed through unchanged.
  HRESULT Enter(HRESULT result = S_OK) {
    const Entry entry(*this);
    return result;
  }

  // Atomic so that the counts stay exact even when calls do overlap, which is the case they exist
  // to report.
  std::atomic<int> inside_{0};
  std::atomic<int> overlaps_{0};
  std::atomic<int> calls_{0};
  int unguardedCalls_ = 0;
  // Unguarded like the counter above: writes are sound only while calls are serialised.
  std::u16string configuration_;
  CLSID proxiedClass_{};
};

}  // namespace marshal_test
