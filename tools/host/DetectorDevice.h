#pragma once
// A UV or PDA detector, driven through the detector plug-in control.

#include <memory>

#include "tools/host/Device.h"

namespace inlet_run {

// `detectorNumber` counts the workstation's detectors from 1; it names the detector's channels.
std::unique_ptr<Device> MakeDetectorDevice(const Instrument& instrument, int detectorNumber);

}  // namespace inlet_run
