/*
 * Exercises what ComObject gives a component class: interface lookup, one identity for the whole
 * object, and a reference count whose last release destroys it. Objects come from CreateComObject,
 * which hands the caller the first reference. The components defined here count themselves in
 * liveComponents from constructor to destructor. The fixture clears that counter before a test and
 * expects zero afterwards, so a missing or surplus release shows up.
 */
#include <gtest/gtest.h>

#include "platform/com/Com.h"
#include "tests/platform/com/TestInterfaces.h"

namespace {

using com_test::FooBar;
using com_test::IBar;
using com_test::IFoo;
using com_test::IMissing;
using com_test::liveComponents;

// The automation stand-in may also sit below ComObject.
class BarOnly final : public platform::ComObject<platform::NoAutomation<IBar>> {
 public:
  BarOnly() { ++liveComponents; }
  int Twice(int value) override { return 2 * value; }

 private:
  // Private, so a BarOnly cannot be placed on the stack or deleted by a test; its life ends
  // through Release.
  ~BarOnly() override { --liveComponents; }
};

class FooOnly final : public platform::ComObject<IFoo> {
 public:
  FooOnly() { ++liveComponents; }
  int Tag() override { return 1; }

 private:
  ~FooOnly() override { --liveComponents; }
};

class ComObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { liveComponents = 0; }
  void TearDown() override { EXPECT_EQ(liveComponents, 0) << "a component leaked"; }

  // The expected code is a parameter so that refusals take the same path as successes. EXPECT is
  // used because a fatal ASSERT cannot stand in a function that returns a value.
  template <class I>
  static ComPtr<I> Query(IUnknown* object, HRESULT expected = S_OK) {
    ComPtr<I> result;
    EXPECT_EQ(object->QueryInterface(IidOf<I>(), result.PutVoid()), expected);
    return result;
  }
};

TEST_F(ComObjectTest, AnswersEachInterfaceWithOneIdentity) {
  ComPtr<IFoo> foo;
  ASSERT_EQ(platform::CreateComObject<FooBar>(IidOf<IFoo>(), foo.PutVoid(), 42), S_OK);
  EXPECT_EQ(foo->Tag(), 42);

  ComPtr<IBar> bar = Query<IBar>(foo.Get());
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->Twice(21), 42);

  // IUnknown is the same pointer whichever interface it is asked through.
  const ComPtr<IUnknown> fromFoo = Query<IUnknown>(foo.Get());
  const ComPtr<IUnknown> fromBar = Query<IUnknown>(bar.Get());
  ASSERT_TRUE(fromFoo);
  EXPECT_EQ(fromFoo.Get(), fromBar.Get());

  const ComPtr<IDispatch> dispatch = Query<IDispatch>(foo.Get());
  ASSERT_TRUE(dispatch);
  // Asked through IFoo, the object must still answer with the IDispatch base of its IBar.
  EXPECT_EQ(static_cast<IDispatch*>(bar.Get()), dispatch.Get());
  // Five pointers are held at this point, and they share a single object.
  EXPECT_EQ(liveComponents, 1);
}

TEST_F(ComObjectTest, RefusesInterfacesItLacks) {
  ComPtr<IFoo> foo;
  ASSERT_EQ(platform::CreateComObject<FooOnly>(IidOf<IFoo>(), foo.PutVoid()), S_OK);
  EXPECT_FALSE(Query<IMissing>(foo.Get(), E_NOINTERFACE));
  // No listed interface is a dispatch interface, so neither is the object.
  EXPECT_FALSE(Query<IDispatch>(foo.Get(), E_NOINTERFACE));
  EXPECT_EQ(foo->QueryInterface(IidOf<IFoo>(), nullptr), E_POINTER);
}

TEST_F(ComObjectTest, AutomationOperationsAreNotImplemented) {
  ComPtr<IBar> bar;
  ASSERT_EQ(platform::CreateComObject<BarOnly>(IidOf<IBar>(), bar.PutVoid()), S_OK);
  const ComPtr<IDispatch> dispatch = Query<IDispatch>(bar.Get());
  ASSERT_TRUE(dispatch);
  EXPECT_EQ(static_cast<IDispatch*>(bar.Get()), dispatch.Get());

  // Starts at a value other than zero, so the check below proves that the call wrote to it.
  UINT count = 99;
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(dispatch->GetIDsOfNames(IidOf<IUnknown>(), nullptr, 0, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(dispatch->Invoke(0, IidOf<IUnknown>(), 0, 0, nullptr, nullptr, nullptr, nullptr),
            E_NOTIMPL);
}

TEST_F(ComObjectTest, LastReleaseDestroysOnce) {
  IFoo* raw = nullptr;
  // A raw pointer lets the test make every AddRef and Release itself. Creation hands over one
  // reference, so the first AddRef returns 2.
  ASSERT_EQ(platform::CreateComObject<FooBar>(IidOf<IFoo>(), reinterpret_cast<void**>(&raw)), S_OK);
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  EXPECT_EQ(liveComponents, 1);
  EXPECT_EQ(raw->Release(), 0u);
  // The object is gone and raw dangles, so from here only the counter may be read.
  EXPECT_EQ(liveComponents, 0);
}

TEST_F(ComObjectTest, CreationForAMissingInterfaceDestroysTheObject) {
  // Pointing out at itself gives it a value that is not null, so the check below shows that the
  // failed creation cleared it.
  void* out = &out;
  EXPECT_EQ(platform::CreateComObject<FooBar>(IidOf<IMissing>(), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(liveComponents, 0);

  EXPECT_EQ(platform::CreateComObject<FooBar>(IidOf<IFoo>(), nullptr), E_POINTER);
  EXPECT_EQ(liveComponents, 0);
}

}  // namespace
