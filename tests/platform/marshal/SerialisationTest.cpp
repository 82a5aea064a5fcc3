// Calls from several threads through proxies never meet inside the component.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/com/Marshal.h"
#include "tests/platform/marshal/MarshalTestSupport.h"

namespace {

using marshal_test::Component;
using marshal_test::MakeComponent;
using marshal_test::MarshalTest;

// Each test expects Calls() to be the number of threads times this: 4 * 200 = 800. A lost or
// repeated call changes the total.
constexpr int kCallsPerThread = 200;

// One operation of each proxied interface, called on the interface pointer `proxy`.
struct Caller {
  // `call` casts its void pointer straight to one interface, with no query, so `iid` must name
  // that same interface.
  IID iid;
  std::function<HRESULT(void* proxy)> call;
};

const Caller kCallers[] = {
    {IidOf<IInstrument>(),
     [](void* proxy) {
       LONG state = 0;
       BYTE offersError = 0;
       return static_cast<IInstrument*>(proxy)->GetStatus(&state, &offersError);
     }},
    {IidOf<IDetector>(),
     [](void* proxy) {
       BYTE buffer[1] = {};
       LONG length = 1;
       return static_cast<IDetector*>(proxy)->GetData(1, &length, buffer);
     }},
    {IidOf<IAutosampler>(),
     [](void* proxy) {
       return static_cast<IAutosampler*>(proxy)->DrawSample(5.0f, u"1:A1", 0, 0.0f, u"");
     }},
    {IidOf<ISystemInstrumentProxy>(),
     [](void* proxy) {
       return static_cast<ISystemInstrumentProxy*>(proxy)->ResetInstrumentPrivileges();
     }},
};

// Each thread takes its interface out of its stream and calls it repeatedly.
void RunThreads(const std::vector<IStream*>& streams, std::atomic<int>* failures) {
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < streams.size(); ++t) {
    // Stream t is read with entry t % 4 of the table, so streams must be passed in table order.
    // The stream pointer is captured by value and the table entry by reference, as the table
    // outlives the threads.
    threads.emplace_back(
        [&caller = kCallers[t % std::size(kCallers)], stream = streams[t], failures] {
          void* proxy = nullptr;
          if (FAILED(CoGetInterfaceAndReleaseStream(stream, caller.iid, &proxy))) {
            // A failed unmarshal counts once and skips this thread's calls, so Calls() falls short
            // as well.
            ++*failures;
            return;
          }
          for (int i = 0; i < kCallsPerThread; ++i)
            if (FAILED(caller.call(proxy))) ++*failures;
          // The raw pointer owns the proxy's reference. Without this release the fixture would
          // find the component still alive.
          static_cast<IUnknown*>(proxy)->Release();
        });
  }
  // After the joins no call is running and each thread's proxy is released, so the callers can
  // read the counters.
  for (auto& thread : threads) thread.join();
}

TEST_F(MarshalTest, ThreadsOnEveryInterfaceNeverOverlapInTheComponent) {
  const Component component = MakeComponent();
  std::vector<IStream*> streams;
  for (const Caller& caller : kCallers) {
    IStream* stream = nullptr;
    ASSERT_EQ(
        CoMarshalInterThreadInterfaceInStream(caller.iid, component.instrument.Get(), &stream),
        S_OK);
    streams.push_back(stream);
  }

  std::atomic<int> failures{0};
  RunThreads(streams, &failures);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(component.object->Overlaps(), 0);
  EXPECT_EQ(component.object->Calls(), static_cast<int>(streams.size()) * kCallsPerThread);
}

TEST_F(MarshalTest, ProxiesMarshalledFromAProxyShareItsLock) {
  const Component component = MakeComponent();
  const ComPtr<IInstrument> proxy = marshal_test::Unmarshal<IInstrument>(
      marshal_test::Marshal<IInstrument>(component.instrument.Get()));
  ASSERT_TRUE(proxy);

  // Three threads reach the object through the proxy, one straight from the object.
  std::vector<IStream*> streams;
  for (std::size_t t = 0; t < std::size(kCallers); ++t) {
    // With four entries, t = 0, 1 and 2 marshal from the proxy and t = 3 from the object.
    IUnknown* const from = t + 1 < std::size(kCallers)
                               ? static_cast<IUnknown*>(proxy.Get())
                               : static_cast<IUnknown*>(component.instrument.Get());
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(kCallers[t].iid, from, &stream), S_OK);
    streams.push_back(stream);
  }

  std::atomic<int> failures{0};
  RunThreads(streams, &failures);
  EXPECT_EQ(failures, 0);
  // If marshalling from a proxy set up a second lock, the last thread could enter the component
  // beside the other three and be counted here.
  EXPECT_EQ(component.object->Overlaps(), 0);
  // Still 800: a call through a proxy taken from a proxy reaches the component exactly once.
  EXPECT_EQ(component.object->Calls(), static_cast<int>(streams.size()) * kCallsPerThread);
}

}  // namespace
