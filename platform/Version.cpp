#include "platform/Version.h"

// The build gives the project's version; a build without it must not report a made-up one.
#ifndef INLET_VERSION_TEXT
#error "INLET_VERSION_TEXT must be defined by the build"
#endif

namespace platform {

const char* InletVersion() {
  return INLET_VERSION_TEXT;
}

}  // namespace platform
