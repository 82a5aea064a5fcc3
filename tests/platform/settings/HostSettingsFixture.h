#pragma once
// A fresh registry and a host root of its own for each test: the variables that choose the root
// are cleared and INLET_HOST_ROOT points at a scratch folder; all are restored afterwards.

#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/host/InletUtilities.h"
#include "platform/registry/Registry.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/TempDir.h"

namespace settings_test {

class ScopedEnvironment {
 public:
  // A null value unsets the variable.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* previous = getenv(name)) previous_ = previous;
    Set(value);
  }
  ~ScopedEnvironment() { Set(previous_ ? previous_->c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const char* value) {
    if (value != nullptr) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

class HostSettingsTest : public inlet_test::InletTest {
 protected:
  static void SetSetting(const char* name, const std::string& value) {
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE,
                                            platform::host::kInletKernelSettingsKey, name, value));
  }

  inlet_test::TempDir root_{"inlet-host"};
  ScopedEnvironment hostRoot_{"INLET_HOST_ROOT", root_.path().c_str()};
  ScopedEnvironment dataHome_{"XDG_DATA_HOME", nullptr};
  ScopedEnvironment home_{"HOME", nullptr};
};

}  // namespace settings_test
