#pragma once
// Small interfaces and components for exercising the component model.

#include <atomic>

#include "platform/com/Com.h"

namespace com_test {

struct IFoo : IUnknown {
  virtual int Tag() = 0;

 protected:
  ~IFoo() = default;
};

struct IBar : IDispatch {
  virtual int Twice(int value) = 0;

 protected:
  ~IBar() = default;
};

// Never implemented by anything; queries for it must fail.
struct IMissing : IUnknown {
 protected:
  ~IMissing() = default;
};

}  // namespace com_test

template <>
struct InterfaceId<com_test::IFoo> {
  static constexpr IID value = platform::GuidLiteral("{3C0F5A7E-9B21-4D6E-8A43-1F2B3C4D5E01}");
};
template <>
struct InterfaceId<com_test::IBar> {
  static constexpr IID value = platform::GuidLiteral("{3C0F5A7E-9B21-4D6E-8A43-1F2B3C4D5E02}");
};
template <>
struct InterfaceId<com_test::IMissing> {
  static constexpr IID value = platform::GuidLiteral("{3C0F5A7E-9B21-4D6E-8A43-1F2B3C4D5E03}");
};

namespace com_test {

// Counts the components alive so tests can see each one die exactly once.
inline std::atomic<int> liveComponents{0};

class FooBar final : public platform::NoAutomation<platform::ComObject<IFoo, IBar>> {
 public:
  explicit FooBar(int tag = 0) : tag_(tag) { ++liveComponents; }
  int Tag() override { return tag_; }
  int Twice(int value) override { return 2 * value; }

 private:
  ~FooBar() override { --liveComponents; }
  const int tag_;
};

}  // namespace com_test
