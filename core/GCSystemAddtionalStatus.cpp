#include "core/GCSystemAddtionalStatus.h"

#include <cstddef>
#include <type_traits>

namespace {

using Fields = CGCSystemAddtionalStatus::Fields;

// Eight 4-byte fields in the host's order, without gaps.
static_assert(std::is_standard_layout_v<Fields>);
static_assert(std::is_trivially_copyable_v<Fields>);
static_assert(sizeof(float) == 4 && sizeof(std::int32_t) == 4);
static_assert(offsetof(Fields, prepRun) == 0);
static_assert(offsetof(Fields, pressure1) == 4);
static_assert(offsetof(Fields, pressure2) == 8);
static_assert(offsetof(Fields, flow1) == 12);
static_assert(offsetof(Fields, flow2) == 16);
static_assert(offsetof(Fields, runTime) == 20);
static_assert(offsetof(Fields, cryoTO) == 24);
static_assert(offsetof(Fields, gcOn) == 28);
static_assert(sizeof(Fields) == 32);

std::int32_t Either(std::int32_t mine, std::int32_t theirs) {
  return (mine != 0 || theirs != 0) ? 1 : 0;
}

}  // namespace

CGCSystemAddtionalStatus::CGCSystemAddtionalStatus() : fields_{} {}

CGCSystemAddtionalStatus::CGCSystemAddtionalStatus(const CGCSystemAddtionalStatus& other)
    : CObject(other), fields_(other.fields_) {}

CGCSystemAddtionalStatus& CGCSystemAddtionalStatus::operator=(
    const CGCSystemAddtionalStatus& other) {
  fields_ = other.fields_;
  return *this;
}

CGCSystemAddtionalStatus::~CGCSystemAddtionalStatus() = default;

CGCSystemAddtionalStatus& CGCSystemAddtionalStatus::operator|=(
    const CGCSystemAddtionalStatus& other) {
  fields_.prepRun = Either(fields_.prepRun, other.fields_.prepRun);
  fields_.gcOn = Either(fields_.gcOn, other.fields_.gcOn);
  return *this;
}

int CGCSystemAddtionalStatus::operator==(const CGCSystemAddtionalStatus& other) const {
  const Fields& a = fields_;
  const Fields& b = other.fields_;
  return (a.prepRun == b.prepRun && a.gcOn == b.gcOn && a.pressure1 == b.pressure1 &&
          a.pressure2 == b.pressure2 && a.flow1 == b.flow1 && a.flow2 == b.flow2 &&
          a.cryoTO == b.cryoTO && a.runTime == b.runTime)
             ? 1
             : 0;
}
