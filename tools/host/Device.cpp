/*
 * Holds what the device kinds share: turning a sample's method name into a file, checking that
 * file, working out the run's length and choosing the device class for an instrument.
 * MethodNameFor removes the instrument's extension and MethodFileFor adds it again, so a sample
 * may give the name with or without it.
 */
#include "tools/host/Device.h"

#include <filesystem>

#include "core/CorvanGenPlugInMethod.h"
#include "platform/host/FileException.h"
#include "platform/host/HplcFile.h"
#include "platform/host/InletUtilities.h"
#include "platform/text/Text.h"
#include "tools/host/MethodCheck.h"

#include "tools/host/AutosamplerDevice.h"
#include "tools/host/DetectorDevice.h"
#include "tools/host/GcDevice.h"
#include "tools/host/PumpDevice.h"

namespace inlet_run {

std::string MethodNameFor(const Instrument& instrument, const Sample& sample) {
  std::string name = sample.data.methodName;
  const std::string suffix = "." + platform::host::GetMethodExtensionForInstrument(instrument.key);
  // Case is ignored, and a name that is only the extension is kept: with the suffix ".abc",
  // "run.ABC" becomes "run" but ".abc" stays.
  if (name.size() > suffix.size() &&
      platform::EqualsNoCase(std::string_view(name).substr(name.size() - suffix.size()), suffix))
    name.resize(name.size() - suffix.size());
  return name;
}

std::string MethodFileFor(const Instrument& instrument, const Sample& sample) {
  return platform::host::AddMethodFileExtension(MethodNameFor(instrument, sample), instrument.key);
}

bool CheckMethodFile(const Instrument& instrument, const Sample& sample, std::string* problem) {
  const std::string file = MethodFileFor(instrument, sample);
  std::error_code ec;
  // With the error code passed in, a failed lookup counts as a missing file instead of throwing.
  if (!std::filesystem::is_regular_file(file, ec)) {
    *problem = instrument.label + ": no method file " + file;
    return false;
  }
  return CheckMethodDocument(file, problem);
}

float MethodRunTime(const std::string& methodFile, const std::string& hplcMethod) {
  if (!hplcMethod.empty()) {
    try {
      CHPLCFile hplc;
      hplc.Read(hplcMethod);
      // A run time of 0 or less falls through to the instrument's method, as does an unreadable
      // file.
      if (hplc.RunTime() > 0) return hplc.RunTime();
    } catch (const platform::FileException&) {
      // The load reports an unreadable file.
    }
  }
  CCorvanGenPlugInMethod method;
  method.Load(methodFile);
  return method.GetMethodRunTime();
}

std::unique_ptr<Device> MakeDevice(const Instrument& instrument, int number) {
  switch (instrument.kind) {
    case DeviceKind::kPump:
      return MakePumpDevice(instrument, number);
    case DeviceKind::kDetector:
      return MakeDetectorDevice(instrument, number);
    case DeviceKind::kAutosampler:
      return MakeAutosamplerDevice(instrument);
    case DeviceKind::kGcSystem:
      return MakeGcDevice(instrument);
    case DeviceKind::kUnknown:
      break;
  }
  return nullptr;
}

}  // namespace inlet_run
