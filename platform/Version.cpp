#include "platform/Version.h"

namespace platform {

const char* InletVersion() {
  return "0.4.0";
}

}  // namespace platform
