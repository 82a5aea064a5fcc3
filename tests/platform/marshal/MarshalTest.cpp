// Streams and proxies: what crosses, what a proxy answers, and when references end.

#include "platform/com/Marshal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/InterfaceProxy.h"
#include "tests/platform/marshal/MarshalTestSupport.h"

namespace {

using marshal_test::Component;
using marshal_test::IUnproxied;
using marshal_test::liveComponents;
using marshal_test::MakeComponent;
using marshal_test::Marshal;
using marshal_test::MarshalTest;
using marshal_test::Unmarshal;

// An interface with a proxy registered by the test, which the component does not offer.
constexpr IID kPlain = platform::GuidLiteral("{5D8A2E64-0B7C-4F19-A3E6-92C4B1D07F52}");
// SetComponentCLSID sends this through a proxy and ProxiedClass reads it back from the component
// itself, so the check holds only if the value crossed unchanged.
constexpr CLSID kSomeInstrument = platform::GuidLiteral("{5D8A2E64-0B7C-4F19-A3E6-92C4B1D07F60}");

// One interface is marshalled and the other three are reached by QueryInterface on the proxies,
// each asked from the one before: instrument, detector, autosampler, system. That shows every
// proxy answers for its siblings, not only the one that came out of the stream.
TEST_F(MarshalTest, ProxyOnAnotherThreadForwardsEveryInterface) {
  const Component component = MakeComponent();
  IStream* const stream = Marshal<IInstrument>(component.instrument.Get());
  ASSERT_TRUE(stream);

  // A failed ASSERT inside the lambda leaves only the lambda, so the test still goes on to the
  // join. The component is captured by reference, which holds only because the test joins before
  // `component` goes out of scope.
  std::thread worker([stream, &component] {
    const ComPtr<IInstrument> instrument = Unmarshal<IInstrument>(stream);
    ASSERT_TRUE(instrument);
    EXPECT_NE(instrument.Get(), component.instrument.Get()) << "no proxy was made";

    EXPECT_EQ(instrument->Identify(u"<Configuration/>", 0), S_OK);
    // The start values differ from the expected results, so an out parameter that is never written
    // back fails the check: 9 is not the 1 expected for offersError.
    LONG state = -1;
    BYTE offersError = 9;
    std::u16string text;
    EXPECT_EQ(instrument->GetStatusDetail(&state, &offersError, &text), S_OK);
    EXPECT_EQ(state, kStateRunning);
    EXPECT_EQ(offersError, 1);
    EXPECT_EQ(text, u"<Status/>");
    EXPECT_EQ(instrument->PrintMethod(u"<Method/>", u"", 0, &text), S_OK);
    EXPECT_EQ(text, u"printed <Method/>");
    std::vector<ErrorListEntry> errors;
    EXPECT_EQ(instrument->GetErrorList(&errors), S_OK);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, u"lamp");
    // E_NOTIMPL here and E_INVALIDARG for the empty SelectChannels below reach the caller as they
    // are. RPC_E_SERVERFAULT is what Stop(-1) and Stop(-2) give in
    // ExceptionFromTheComponentIsAServerFault.
    EXPECT_EQ(instrument->Reserved26(), E_NOTIMPL);

    ComPtr<IDetector> detector;
    ASSERT_EQ(instrument.As(&detector), S_OK);
    std::vector<ChannelDescription> channels;
    const std::u16string method = u"<Method/>";
    EXPECT_EQ(detector->GetChannels(&method, &channels), S_OK);
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].number, 2);
    BYTE buffer[4] = {};
    // The length goes both ways: it enters as the buffer's capacity, 4, and comes back as 1, with
    // the first argument, 7, in buffer[0].
    LONG length = sizeof buffer;
    EXPECT_EQ(detector->GetData(7, &length, buffer), S_OK);
    EXPECT_EQ(length, 1);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_EQ(detector->SelectChannels({}), E_INVALIDARG);

    ComPtr<IAutosampler> autosampler;
    ASSERT_EQ(detector.As(&autosampler), S_OK);
    BYTE valid = 0;
    EXPECT_EQ(autosampler->ValidateSampleParameters(u"1:A1", 5.0f, u"1:A1", u"", &valid), S_OK);
    EXPECT_EQ(valid, 1);

    ComPtr<ISystemInstrumentProxy> system;
    ASSERT_EQ(autosampler.As(&system), S_OK);
    EXPECT_EQ(system->SetComponentCLSID(kSomeInstrument, 1), S_OK);
  });
  // The checks below read the object directly, with no proxy in between, so the worker's calls
  // have to be finished first.
  worker.join();

  EXPECT_EQ(component.object->Configuration(), u"<Configuration/>");
  EXPECT_EQ(component.object->ProxiedClass(), kSomeInstrument);
}

TEST_F(MarshalTest, ProxyHasOneIdentityAndOffersOnlyProxiedInterfaces) {
  const Component component = MakeComponent();
  const ComPtr<IInstrument> instrument =
      Unmarshal<IInstrument>(Marshal<IInstrument>(component.instrument.Get()));
  ASSERT_TRUE(instrument);

  ComPtr<IDetector> detector;
  ASSERT_EQ(instrument.As(&detector), S_OK);
  // `detector` is still held during the second query, so equal pointers show that the existing
  // proxy is handed out again rather than a new one made.
  ComPtr<IDetector> again;
  ASSERT_EQ(instrument.As(&again), S_OK);
  EXPECT_EQ(detector.Get(), again.Get());
  // COM defines identity by the IUnknown pointer: two interfaces belong to one object exactly when
  // their IUnknown queries give the same address.
  ComPtr<IUnknown> fromInstrument;
  ComPtr<IUnknown> fromDetector;
  ASSERT_EQ(instrument.As(&fromInstrument), S_OK);
  ASSERT_EQ(detector.As(&fromDetector), S_OK);
  EXPECT_EQ(fromInstrument.Get(), fromDetector.Get());

  // The component offers these, but no proxy exists for them.
  ComPtr<IUnproxied> unproxied;
  EXPECT_EQ(instrument.As(&unproxied), E_NOINTERFACE);
  ComPtr<IDispatch> dispatch;
  EXPECT_EQ(instrument.As(&dispatch), E_NOINTERFACE);
}

TEST_F(MarshalTest, ProxiedInterfaceTheObjectLacksIsRefused) {
  // A proxy for an interface the component does not offer: making one must never be reached.
  int proxiesMade = 0;
  // The factory captures proxiesMade by reference, so it must not stay registered once the test
  // returns. The guard is declared after the counter and is therefore destroyed before it, also
  // when an ASSERT ends the test early.
  struct Registration {
    explicit Registration(platform::InterfaceProxyFactory factory) {
      platform::RegisterInterfaceProxy(kPlain, std::move(factory));
    }
    ~Registration() { platform::RegisterInterfaceProxy(kPlain, nullptr); }
  } registration([&proxiesMade](const platform::ProxyContext&, void*) {
    ++proxiesMade;
    return std::unique_ptr<platform::InterfaceProxyBase>();
  });

  const Component component = MakeComponent();
  IStream* stream = nullptr;
  EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(kPlain, component.instrument.Get(), &stream),
            E_NOINTERFACE);
  EXPECT_EQ(stream, nullptr);

  // The same refusal is asked for a second way, from a live proxy's QueryInterface, because that
  // path could consult the registered factory on its own.
  const ComPtr<IInstrument> instrument =
      Unmarshal<IInstrument>(Marshal<IInstrument>(component.instrument.Get()));
  // Pointing `out` at itself gives it a value that is not null, so the null check below proves
  // that the failing call cleared it.
  void* out = &out;
  EXPECT_EQ(instrument->QueryInterface(kPlain, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(proxiesMade, 0);
}

TEST_F(MarshalTest, InterfaceWithoutProxyIsNotMarshalled) {
  const Component component = MakeComponent();
  // The query on the component itself succeeds, so the refusals below come from the missing proxy
  // and not from the object.
  ComPtr<IUnproxied> unproxied;
  ASSERT_EQ(component.instrument.As(&unproxied), S_OK);
  IStream* stream = nullptr;
  EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IidOf<IUnproxied>(), unproxied.Get(), &stream),
            E_NOINTERFACE);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IidOf<IDispatch>(), unproxied.Get(), &stream),
            E_NOINTERFACE);
  EXPECT_EQ(stream, nullptr);
}

TEST_F(MarshalTest, UnknownMarshalsAndGivesProxiedInterfaces) {
  const Component component = MakeComponent();
  // IUnknown itself can be marshalled, and its proxy leads on to the interfaces that have proxies.
  const ComPtr<IUnknown> unknown =
      Unmarshal<IUnknown>(Marshal<IUnknown>(component.instrument.Get()));
  ASSERT_TRUE(unknown);
  ComPtr<IAutosampler> autosampler;
  ASSERT_EQ(unknown.As(&autosampler), S_OK);
  EXPECT_EQ(autosampler->SetBedLayout(u"<Bed/>"), S_OK);
  // Only SetBedLayout counts as a call; marshalling, unmarshalling and the query leave the counter
  // alone.
  EXPECT_EQ(component.object->Calls(), 1);
}

TEST_F(MarshalTest, ReferencesEndWithTheLastRelease) {
  // Three holders are released one after another: the owner's pointer, a stream never read, and
  // the proxies. `component.object` does not own anything, so it must not be used once the last of
  // them is gone.
  Component component = MakeComponent();
  IStream* const unused = Marshal<IInstrument>(component.instrument.Get());
  ComPtr<IInstrument> instrument =
      Unmarshal<IInstrument>(Marshal<IInstrument>(component.instrument.Get()));
  ComPtr<IDetector> detector;
  ASSERT_EQ(instrument.As(&detector), S_OK);

  component.instrument.Reset();  // the owner lets go; the proxy and the stream still hold it
  EXPECT_EQ(liveComponents, 1);
  unused->Release();  // a stream never unmarshalled gives its reference back
  EXPECT_EQ(liveComponents, 1);
  // The detector proxy alone must now keep the component alive and still be able to give back an
  // IInstrument.
  instrument.Reset();
  LONG state = 0;
  BYTE offersError = 0;
  ComPtr<IInstrument> back;
  ASSERT_EQ(detector.As(&back), S_OK);
  EXPECT_EQ(back->GetStatus(&state, &offersError), S_OK);
  back.Reset();
  EXPECT_EQ(liveComponents, 1);
  detector.Reset();
  EXPECT_EQ(liveComponents, 0);
}

TEST_F(MarshalTest, ExceptionFromTheComponentIsAServerFault) {
  const Component component = MakeComponent();
  const ComPtr<IInstrument> instrument =
      Unmarshal<IInstrument>(Marshal<IInstrument>(component.instrument.Get()));
  // Both fault values have to come back as the same HRESULT, with no exception leaving the proxy.
  for (LONG fault : {-1, -2}) {
    SCOPED_TRACE(fault);
    EXPECT_EQ(instrument->Stop(fault), RPC_E_SERVERFAULT);
    // The call's lock was given back: another thread gets in.
    HRESULT next = E_FAIL;
    // Only a different thread can prove that the lock is free, since a recursive lock would let
    // this one in again. A lock still held would show as a join that hangs, not as a failed check.
    std::thread([&next, &instrument] { next = instrument->Stop(0); }).join();
    EXPECT_EQ(next, S_OK);
  }
}

TEST_F(MarshalTest, StreamGivesItsReferenceOnce) {
  const Component component = MakeComponent();
  IStream* const stream = Marshal<IInstrument>(component.instrument.Get());
  ASSERT_TRUE(stream);
  // The stream now has two references. The first call below uses up the one from Marshal, and
  // Detach hands this one to the second call, which leaves the test nothing to release.
  ComPtr<IStream> keep(stream);  // so the stream outlives its first use

  ComPtr<IInstrument> first;
  ASSERT_EQ(CoGetInterfaceAndReleaseStream(stream, IidOf<IInstrument>(), first.PutVoid()), S_OK);
  void* second = &second;
  EXPECT_EQ(CoGetInterfaceAndReleaseStream(keep.Detach(), IidOf<IInstrument>(), &second),
            E_INVALIDARG);
  EXPECT_EQ(second, nullptr);
}

TEST_F(MarshalTest, BadArgumentsAreRefused) {
  const Component component = MakeComponent();
  IStream* stream = nullptr;
  EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IidOf<IInstrument>(), nullptr, &stream),
            E_INVALIDARG);
  // A missing place for the result is E_POINTER, while a missing object or stream is E_INVALIDARG.
  EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IidOf<IInstrument>(), component.instrument.Get(),
                                                  nullptr),
            E_POINTER);
  void* out = &out;
  EXPECT_EQ(CoGetInterfaceAndReleaseStream(nullptr, IidOf<IInstrument>(), &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);

  // Without a place for the result the stream is still released, and with it the component's
  // reference: the fixture sees the component die.
  EXPECT_EQ(CoGetInterfaceAndReleaseStream(Marshal<IInstrument>(component.instrument.Get()),
                                           IidOf<IInstrument>(), nullptr),
            E_POINTER);

  // A stream of someone else's.
  struct ForeignStream final : platform::ComObject<IStream> {};
  void* foreign = nullptr;
  // The object is a genuine IStream that marshalling did not make, so offering the interface is
  // not enough to be accepted. Its one reference passes to the call below, which is why the test
  // does not release it.
  ASSERT_EQ(platform::CreateComObject<ForeignStream>(IidOf<IStream>(), &foreign), S_OK);
  EXPECT_EQ(
      CoGetInterfaceAndReleaseStream(static_cast<IStream*>(foreign), IidOf<IInstrument>(), &out),
      E_INVALIDARG);
}

}  // namespace
