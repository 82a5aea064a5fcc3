#include "sim/HostSample.h"

#include <string>

#include "platform/host/RunData.h"

namespace inlet_sim {

DrawnSample HostSampleAt(std::int64_t clockMs) noexcept {
  DrawnSample drawn;
  drawn.clockMs = clockMs;
  try {
    std::string acquisition;
    platform::host::InletRunData sample;
    if (GetAcqString(acquisition, GetAcquisitionSampleNumber()) &&
        GetInletRunData(acquisition, sample)) {
      drawn.vial = sample.vial;
      drawn.volume = sample.injectionVolume;
    }
  } catch (...) {
    // The model is the instruments' chemistry, not their control: with no sample known the run
    // has a baseline only.
    drawn.vial.clear();
    drawn.volume = 0;
  }
  return drawn;
}

}  // namespace inlet_sim
