#pragma once
// An LC pump, driven through the pump plug-in control.

#include <memory>
#include <string>

#include "core/Pump.h"
#include "tools/host/Device.h"

namespace inlet_run {

// The control a pump device drives.
std::unique_ptr<CPump> MakePumpControl(LONG inletNumber, const std::string& instrumentKey);

std::unique_ptr<Device> MakePumpDevice(const Instrument& instrument, int inletNumber);

}  // namespace inlet_run
