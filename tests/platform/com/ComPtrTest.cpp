/*
 * Pins down which references a ComPtr takes, shares, transfers and drops. The counted object
 * outlives the pointers: it belongs to the fixture, and the locals of a test body are destroyed
 * before TearDown expects the count to be back at zero. A test may therefore end with its pointers
 * still full, and their destructors are checked as well.
 */
#include <gtest/gtest.h>

#include <utility>

#include "platform/com/Com.h"
#include "tests/platform/com/TestInterfaces.h"

namespace {

using com_test::IBar;
using com_test::IFoo;

// Lives on the stack and counts references instead of deleting itself, so a test can see every
// AddRef and Release a ComPtr makes.
class CountedFoo final : public IFoo {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IidOf<IUnknown>() && iid != IidOf<IFoo>()) {
      // A careless object leaving something behind must not reach the caller.
      *object = this;
      // No reference was added for the pointer left behind. A ComPtr that kept it would later
      // release a reference it does not own.
      return E_NOINTERFACE;
    }
    *object = static_cast<IFoo*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    // refs is unsigned, so one release too many would wrap round to a huge count instead of going
    // negative.
    EXPECT_GT(refs, 0u) << "released more often than referenced";
    ++releases;
    return --refs;
  }
  int Tag() override { return 7; }

  ULONG refs = 0;
  int releases = 0;
};

class ComPtrTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(object_.refs, 0u); }
  CountedFoo object_;
};

TEST_F(ComPtrTest, ConstructionTakesAReferenceAndDestructionDropsIt) {
  {
    ComPtr<IFoo> p(&object_);
    EXPECT_EQ(object_.refs, 1u);
    EXPECT_EQ(p->Tag(), 7);
  }
  EXPECT_EQ(object_.releases, 1);
}

TEST_F(ComPtrTest, CopiesShareAndMovesTransfer) {
  ComPtr<IFoo> a(&object_);
  ComPtr<IFoo> b = a;
  EXPECT_EQ(object_.refs, 2u);

  ComPtr<IFoo> c = std::move(a);
  EXPECT_FALSE(a);
  EXPECT_EQ(c.Get(), &object_);
  EXPECT_EQ(object_.refs, 2u);

  ComPtr<IFoo> d;
  d = b;
  EXPECT_EQ(object_.refs, 3u);
  // d drops the reference it took from b and adopts the one of c, so the count falls from 3 to 2.
  d = std::move(c);
  EXPECT_FALSE(c);
  EXPECT_EQ(object_.refs, 2u);

  ComPtr<IFoo>& alias = d;
  d = alias;  // self-assignment keeps the reference
  EXPECT_EQ(object_.refs, 2u);
  d = nullptr;
  EXPECT_EQ(object_.refs, 1u);
  b.Reset();
  // Resetting an empty pointer must not release again.
  b.Reset();
  EXPECT_EQ(object_.refs, 0u);
  EXPECT_EQ(object_.releases, 4);  // one per reference taken: three copies and the first
}

TEST_F(ComPtrTest, AttachAdoptsAndDetachHandsOver) {
  object_.AddRef();  // the reference Attach adopts
  ComPtr<IFoo> p;
  p.Attach(&object_);
  EXPECT_EQ(object_.refs, 1u);

  // The reference now belongs to raw alone, and is lost unless someone releases or adopts it.
  IFoo* raw = p.Detach();
  EXPECT_EQ(raw, &object_);
  EXPECT_FALSE(p);
  EXPECT_EQ(object_.refs, 1u);

  // This brings the count to 2, and the Attach below returns it to 1.
  ComPtr<IFoo> other(&object_);
  other.Attach(raw);  // drops its own reference first
  EXPECT_EQ(object_.refs, 1u);
}

TEST_F(ComPtrTest, OutArgumentReceivesTheReference) {
  ComPtr<IFoo> p;
  ASSERT_EQ(object_.QueryInterface(IidOf<IFoo>(), p.PutVoid()), S_OK);
  EXPECT_EQ(object_.refs, 1u);
  p.Reset();

  IFoo** slot = &p;
  *slot = &object_;
  // Writing through the slot takes no reference, so this adds the one that p will release.
  object_.AddRef();
  EXPECT_EQ(p.Get(), &object_);
}

TEST_F(ComPtrTest, AsQueriesForAnotherInterface) {
  ComPtr<IFoo> p(&object_);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(p.As(&unknown), S_OK);  // the raw-slot form
  EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(&object_));
  EXPECT_EQ(object_.refs, 2u);

  ComPtr<IUnknown> again(&object_);
  // Plain & yields the raw slot and requires an empty pointer, whereas std::addressof passes the
  // ComPtr itself. One reference is gained and the old one dropped, so the count stays at 3.
  ASSERT_EQ(p.As(std::addressof(again)), S_OK);  // replaces what it held
  EXPECT_EQ(object_.refs, 3u);

  ComPtr<IFoo> self = p;
  // Source and target are the same pointer: emptying the target before the query would lose the
  // object. The four holders are p, unknown, again and self.
  ASSERT_EQ(self.As(std::addressof(self)), S_OK);
  EXPECT_EQ(self.Get(), &object_);
  EXPECT_EQ(object_.refs, 4u);
}

TEST_F(ComPtrTest, FailedAsLeavesTheResultEmpty) {
  ComPtr<IFoo> p(&object_);
  ComPtr<IBar> bar;
  EXPECT_EQ(p.As(&bar), E_NOINTERFACE);
  EXPECT_FALSE(bar);

  ComPtr<IUnknown> held(&object_);
  ComPtr<IBar> other;
  EXPECT_EQ(held.As(std::addressof(other)), E_NOINTERFACE);
  EXPECT_FALSE(other);
  EXPECT_EQ(object_.refs, 2u);

  ComPtr<IFoo> empty;
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(empty.As(&unknown), E_POINTER);
  EXPECT_FALSE(unknown);
}

TEST_F(ComPtrTest, AddressOfAFullPointerIsAnError) {
  ComPtr<IFoo> p(&object_);
  // In a build with NDEBUG the macro runs the statement without expecting it to die.
  EXPECT_DEBUG_DEATH((void)&p, "must be empty");
}

}  // namespace
