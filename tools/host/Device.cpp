#include "tools/host/Device.h"

#include "tools/host/PumpDevice.h"

namespace inlet_run {

std::unique_ptr<Device> MakeDevice(const Instrument& instrument, int inletNumber) {
  switch (instrument.kind) {
    case DeviceKind::kPump:
      return MakePumpDevice(instrument, inletNumber);
    case DeviceKind::kDetector:
    case DeviceKind::kAutosampler:
    case DeviceKind::kGcSystem:
    case DeviceKind::kUnknown:
      break;
  }
  return nullptr;
}

}  // namespace inlet_run
