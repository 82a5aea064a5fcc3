// Every test program starts with a memory-only registry and a fast clock, so no test reads or
// writes the user's registry file or waits in real time.

#include <gtest/gtest.h>

#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "startup/BuiltInComponents.h"

namespace {

class InletEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    platform::InstallRegistry(std::make_shared<platform::RegistryHive>());
    platform::Clock::SetSpeed(1000.0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  inlet::RegisterBuiltInComponents();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new InletEnvironment);  // gtest takes ownership
  return RUN_ALL_TESTS();
}
