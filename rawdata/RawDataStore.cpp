/*
 * Turns a handle kind into its lower-case name; a value outside the enumerators falls past the
 * switch and yields "channel".
 */
#include "rawdata/RawDataStore.h"

namespace platform {

const char* RawHandleKindName(RawHandleKind kind) {
  switch (kind) {
    case RawHandleKind::kSpectral:
      return "spectral";
    case RawHandleKind::kChannel:
      return "channel";
    case RawHandleKind::kAnalog:
      return "analog";
    case RawHandleKind::kReadback:
      return "readback";
  }
  return "channel";
}

}  // namespace platform
