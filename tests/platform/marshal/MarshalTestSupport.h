#pragma once
// Making a guarded component and moving interfaces of it between threads.

#include <gtest/gtest.h>

#include "platform/com/Marshal.h"
#include "tests/platform/marshal/GuardedInstrument.h"

namespace marshal_test {

struct Component {
  ComPtr<IInstrument> instrument;
  GuardedInstrument* object = nullptr;  // kept alive by `instrument`
};

inline Component MakeComponent() {
  Component component;
  EXPECT_EQ(platform::CreateComObject<GuardedInstrument>(IidOf<IInstrument>(),
                                                         component.instrument.PutVoid()),
            S_OK);
  component.object = static_cast<GuardedInstrument*>(component.instrument.Get());
  return component;
}

// A stream carrying `object`'s interface I; null when marshalling fails.
template <class I>
IStream* Marshal(IUnknown* object) {
  IStream* stream = nullptr;
  EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IidOf<I>(), object, &stream), S_OK);
  return stream;
}

template <class I>
ComPtr<I> Unmarshal(IStream* stream) {
  ComPtr<I> proxy;
  EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, IidOf<I>(), proxy.PutVoid()), S_OK);
  return proxy;
}

// Checks that every component made in a test died by the end of it.
class MarshalTest : public ::testing::Test {
 protected:
  void SetUp() override { liveComponents = 0; }
  void TearDown() override {
    EXPECT_EQ(liveComponents, 0) << "a component outlived its references";
  }
};

}  // namespace marshal_test
