#pragma once
// An autosampler, driven through the autosampler plug-in control.

#include <memory>

#include "tools/host/Device.h"

namespace inlet_run {

std::unique_ptr<Device> MakeAutosamplerDevice(const Instrument& instrument);

}  // namespace inlet_run
