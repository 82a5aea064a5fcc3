#pragma once
// A gas chromatograph, driven through the GC plug-in control.

#include <memory>

#include "tools/host/Device.h"

namespace inlet_run {

std::unique_ptr<Device> MakeGcDevice(const Instrument& instrument);

}  // namespace inlet_run
