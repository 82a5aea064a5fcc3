/*
 * Tests the registry that maps class ids to component factories, and the COM functions for
 * creating objects and entering apartments. A ComponentRegistration keeps its factory registered
 * while it lives; the newest living one for a class does the creating, and ending it uncovers the
 * one before. The registry is a single instance for the whole process, so registrations are held
 * in locals that end with their test. Tags tell which factory made a component, and liveComponents
 * reveals leaks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/com/ComponentRegistry.h"
#include "platform/host/EventLogServer.h"
#include "tests/platform/com/TestInterfaces.h"

namespace {

using com_test::FooBar;
using com_test::IFoo;
using platform::ComponentRegistration;
using platform::ComponentRegistry;

constexpr CLSID kClassA = platform::GuidLiteral("{7B1E0C2D-5A64-4F38-9D21-0E6C4B3A2F01}");
constexpr CLSID kClassB = platform::GuidLiteral("{7B1E0C2D-5A64-4F38-9D21-0E6C4B3A2F02}");
// Tests rely on this id having no factory. FactoryMayUseTheRegistry registers it for the length of
// one factory call and checks that it is gone again.
constexpr CLSID kUnregistered = platform::GuidLiteral("{7B1E0C2D-5A64-4F38-9D21-0E6C4B3A2FFF}");

// The tag is captured by value, since the factory is called long after this function has returned.
platform::ComponentFactory TagFactory(int tag) {
  return [tag](REFIID iid, void** out) { return platform::CreateComObject<FooBar>(iid, out, tag); };
}

class ComponentRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { com_test::liveComponents = 0; }
  void TearDown() override { EXPECT_EQ(com_test::liveComponents, 0) << "a component leaked"; }

  // The tag of the component the registry creates for `clsid`, or 0 when creation fails.
  int CreatedTag(REFCLSID clsid) {
    ComPtr<IFoo> foo;
    // 0 can stand for failure because the factories tested through this method use tags from 1 up.
    if (FAILED(registry_.Create(clsid, IidOf<IFoo>(), foo.PutVoid()))) return 0;
    return foo->Tag();
  }

  // The shared instance, not a fresh one for each test, so a registration left behind would be
  // visible to later tests.
  ComponentRegistry& registry_ = ComponentRegistry::Instance();
};

TEST_F(ComponentRegistryTest, UnknownClassIsNotRegistered) {
  EXPECT_FALSE(registry_.IsRegistered(kUnregistered));
  void* out = &out;
  EXPECT_EQ(registry_.Create(kUnregistered, IidOf<IUnknown>(), &out), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(registry_.Create(kUnregistered, IidOf<IUnknown>(), nullptr), E_POINTER);
}

TEST_F(ComponentRegistryTest, BuiltInComponentsAreRegistered) {
  EXPECT_TRUE(registry_.IsRegistered(CLSID_EventLogServer));
}

TEST_F(ComponentRegistryTest, CreatesThroughTheFactoryForTheRequestedInterface) {
  // The result has to be kept: a discarded registration would end at once and take the factory
  // with it.
  const ComponentRegistration registration = registry_.Register(kClassA, TagFactory(5));
  EXPECT_TRUE(registry_.IsRegistered(kClassA));
  EXPECT_EQ(CreatedTag(kClassA), 5);

  void* out = &out;
  EXPECT_EQ(registry_.Create(kClassA, IidOf<com_test::IMissing>(), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ComponentRegistryTest, RegistrationsEndInAnyOrder) {
  // Must start sorted, as next_permutation stops once it wraps round to the sorted order. The loop
  // thus covers 3! = 6 orders.
  std::array<int, 3> order = {0, 1, 2};
  do {
    SCOPED_TRACE(testing::Message() << "order " << order[0] << order[1] << order[2]);
    std::array<ComponentRegistration, 3> registrations;
    std::array<bool, 3> alive = {true, true, true};
    // Registration i creates tag i + 1, so the last one made answers with 3.
    for (int i = 0; i < 3; ++i) registrations[i] = registry_.Register(kClassA, TagFactory(i + 1));
    EXPECT_EQ(CreatedTag(kClassA), 3);

    for (int index : order) {
      // Assigning an empty registration ends the one held in this place.
      registrations[index] = ComponentRegistration();
      alive[index] = false;
      // The newest registration still alive creates; with none left the class is gone.
      int expected = 0;
      // The highest living index wins. In the order 2, 0, 1 the expected tags are 2, then 2 again,
      // then 0; in the order 0, 1, 2 they are 3, 3 and 0.
      for (int i = 0; i < 3; ++i)
        if (alive[i]) expected = i + 1;
      EXPECT_EQ(CreatedTag(kClassA), expected);
      EXPECT_EQ(registry_.IsRegistered(kClassA), expected != 0);
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(ComponentRegistryTest, MovedRegistrationEndsOnce) {
  ComponentRegistration first = registry_.Register(kClassA, TagFactory(1));
  ComponentRegistration moved = std::move(first);
  // If the moved-from object still held its claim, this assignment would end the registration that
  // moved now owns.
  first = ComponentRegistration();  // the moved-from one no longer owns anything
  EXPECT_EQ(CreatedTag(kClassA), 1);

  // The right side is evaluated first, so tag 2 is registered before the registration of tag 1
  // ends.
  moved = registry_.Register(kClassA, TagFactory(2));  // ends the registration it held
  EXPECT_EQ(CreatedTag(kClassA), 2);
  moved = ComponentRegistration();
  EXPECT_FALSE(registry_.IsRegistered(kClassA));
}

TEST_F(ComponentRegistryTest, ScopedRegistrationRestoresAPermanentOne) {
  // Has an id of its own because the permanent registration outlasts this test; under kClassA it
  // would break the tests that expect that class to be gone.
  constexpr CLSID kPermanent = platform::GuidLiteral("{7B1E0C2D-5A64-4F38-9D21-0E6C4B3A2F10}");
  registry_.RegisterPermanent(kPermanent, TagFactory(1));
  {
    const ComponentRegistration over = registry_.Register(kPermanent, TagFactory(2));
    EXPECT_EQ(CreatedTag(kPermanent), 2);
  }
  EXPECT_EQ(CreatedTag(kPermanent), 1);
}

TEST_F(ComponentRegistryTest, FactoryFailuresReachTheCaller) {
  struct Case {
    const char* name;
    platform::ComponentFactory factory;
    HRESULT expected;
  };
  // Create passes on a returned failure code unchanged and turns exceptions into E_FAIL, even one
  // that is not a std::exception. In each case the caller's pointer must end up null.
  const Case cases[] = {
      {"ReturnsFailure", [](REFIID, void**) { return CLASS_E_CLASSNOTAVAILABLE; },
       CLASS_E_CLASSNOTAVAILABLE},
      {"ThrowsStandardException",
       [](REFIID, void**) -> HRESULT { throw std::runtime_error("factory failure"); }, E_FAIL},
      {"ThrowsAnythingElse", [](REFIID, void**) -> HRESULT { throw 42; }, E_FAIL},
      {"WritesThenThrows",
       [](REFIID, void** out) -> HRESULT {
         *out = out;
         // Stores a pointer that is neither null nor an object. If Create let it through, a
         // caller's ComPtr would later call Release on it.
         throw std::bad_alloc();
       },
       E_FAIL},
      {"WritesThenFails",
       [](REFIID, void** out) {
         *out = out;
         return E_UNEXPECTED;
       },
       E_UNEXPECTED},
      {"Empty", platform::ComponentFactory(), E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends with the iteration, so the factory of one case cannot answer for the next.
    const ComponentRegistration registration = registry_.Register(kClassA, c.factory);
    void* out = &out;
    EXPECT_EQ(registry_.Create(kClassA, IidOf<IUnknown>(), &out), c.expected);
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(ComponentRegistryTest, FactoryMayUseTheRegistry) {
  const ComponentRegistration inner = registry_.Register(kClassB, TagFactory(2));
  const ComponentRegistration outer =
      registry_.Register(kClassA, [this](REFIID iid, void** out) -> HRESULT {
        // Registering and creating from inside a factory must not deadlock.
        const ComponentRegistration nested = registry_.Register(kUnregistered, TagFactory(3));
        ComPtr<IFoo> part;
        const HRESULT hr = registry_.Create(kClassB, IidOf<IFoo>(), part.PutVoid());
        if (FAILED(hr)) return hr;
        // The tag of the part is 2, so the outer component gets 10 * 2 = 20, which proves that the
        // inner creation took place. The part and the nested registration both end when the
        // factory returns.
        return platform::CreateComObject<FooBar>(iid, out, 10 * part->Tag());
      });
  EXPECT_EQ(CreatedTag(kClassA), 20);
  EXPECT_FALSE(registry_.IsRegistered(kUnregistered));
}

TEST_F(ComponentRegistryTest, ConcurrentCreationWhileRegistering) {
  // Stays registered throughout, so the class exists even between two registrations of the
  // registrar. Both factories for it use tag 1, which makes the expected tag independent of which
  // one is newest at the time.
  const ComponentRegistration base = registry_.Register(kClassA, TagFactory(1));
  std::atomic<int> failures{0};
  std::atomic<bool> creatorsDone{false};
  std::vector<std::thread> creators;
  for (int t = 0; t < 6; ++t) {
    creators.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        ComPtr<IFoo> foo;
        const HRESULT hr =
            CoCreateInstance(kClassA, nullptr, CLSCTX_ALL, IidOf<IFoo>(), foo.PutVoid());
        // The result is tested first, since foo is empty after a failed creation. Failures are
        // counted here and checked once the threads have been joined.
        if (hr != S_OK || foo->Tag() != 1) ++failures;
      }
    });
  }
  std::thread registrar([&] {
    while (!creatorsDone) {
      // Stacks and removes registrations of the class the creators use, and of another.
      const ComponentRegistration over = registry_.Register(kClassA, TagFactory(1));
      // Both registrations end with each pass of the loop, so the class list keeps growing and
      // shrinking under the creators.
      const ComponentRegistration other = registry_.Register(kClassB, TagFactory(2));
      if (!registry_.IsRegistered(kClassB)) ++failures;
    }
  });
  for (auto& thread : creators) thread.join();
  // Set after the creators are joined, so that the registrar keeps changing the registry until the
  // last of the 1800 creations is done.
  creatorsDone = true;
  registrar.join();
  EXPECT_EQ(failures, 0);
  // The registrar has been joined, so its last registration of kClassB has ended.
  EXPECT_FALSE(registry_.IsRegistered(kClassB));
}

TEST_F(ComponentRegistryTest, CoCreateInstanceRefusesAggregation) {
  int calls = 0;
  const ComponentRegistration registration =
      registry_.Register(kClassA, [&calls](REFIID iid, void** out) {
        ++calls;
        return platform::CreateComObject<FooBar>(iid, out, 1);
      });
  ComPtr<IFoo> outer;
  ASSERT_EQ(
      CoCreateInstance(kClassA, nullptr, CLSCTX_INPROC_SERVER, IidOf<IFoo>(), outer.PutVoid()),
      S_OK);
  void* out = &out;
  // IUnknown is the one interface COM allows when aggregating, so the refusal is due to the outer
  // object and not to the interface asked for.
  EXPECT_EQ(CoCreateInstance(kClassA, outer.Get(), CLSCTX_ALL, IidOf<IUnknown>(), &out),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  // The single call is the one that made outer: the refusal comes before the factory is reached.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(CoCreateInstance(kClassA, nullptr, CLSCTX_ALL, IidOf<IUnknown>(), nullptr), E_POINTER);
  EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_ALL, IidOf<IUnknown>(), &out),
            REGDB_E_CLASSNOTREG);
}

TEST_F(ComponentRegistryTest, OleRunAcceptsAnyObject) {
  const ComponentRegistration registration = registry_.Register(kClassA, TagFactory(1));
  ComPtr<IUnknown> object;
  ASSERT_EQ(CoCreateInstance(kClassA, nullptr, CLSCTX_ALL, IidOf<IUnknown>(), object.PutVoid()),
            S_OK);
  EXPECT_EQ(OleRun(object.Get()), S_OK);
  EXPECT_EQ(OleRun(nullptr), E_INVALIDARG);
}

// Each case runs on a thread of its own, which starts outside any apartment.
template <class F>
void OnFreshThread(F body) {
  // The apartment belongs to the thread, so a new thread keeps earlier entries out of the case.
  // Joining before the return keeps variables captured by reference alive.
  std::thread thread(body);
  thread.join();
}

TEST(ApartmentTest, FirstEntrySucceedsAndRepeatsCount) {
  OnFreshThread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    // Two entries have succeeded, S_OK and S_FALSE, while the refused one does not count. This
    // call therefore brings the count from 2 to 1.
    CoUninitialize();
    // Still entered once: the model stays.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
    // The count has reached 0, which frees the thread to choose the other model.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
    CoUninitialize();  // one too many is harmless
    // S_OK shows that the surplus call left the count at 0 and not below it.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  });
}

TEST(ApartmentTest, ThreadsHaveApartmentsOfTheirOwn) {
  OnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // The outer thread is still in its apartment here, yet the inner one enters with the other
    // model and gets S_OK as a first entry.
    OnFreshThread([] {
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      CoUninitialize();
    });
    CoUninitialize();
  });
}

TEST(ApartmentTest, OnlyTheApartmentFlagSetsTheModel) {
  constexpr DWORD kDisableOle1Dde = 0x4;
  OnFreshThread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // S_FALSE means that the same model was entered again. Comparing the whole flag word would see
    // 0x6 against 0x2 and report a changed mode.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | kDisableOle1Dde), S_FALSE);
    CoUninitialize();
    CoUninitialize();
  });
}

TEST(ApartmentTest, ReservedArgumentMustBeNull) {
  OnFreshThread([] {
    int reserved = 0;
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    // S_OK with the other model shows that the rejected call did not enter an apartment.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
  });
}

}  // namespace
