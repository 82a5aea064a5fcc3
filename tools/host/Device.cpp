/*
 * Settles which method file each instrument uses for each sample, and makes the device that drives
 * an instrument. AssignMethods has to come first: it stores a name without extension in every
 * sample's methodNames, which MethodNameFor reads back, MethodFileFor completes with the extension
 * and CheckMethodFile tests on disk. Keys written in the sample list match in either case, while
 * methodNames is keyed by the instrument's own spelling. No state is kept here between calls; the
 * results live in the samples.
 */
#include "tools/host/Device.h"

#include <algorithm>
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

namespace {

// The name without `extension` (compared without regard to case) when its file name ends so.
bool DropExtension(std::string* name, const std::string& extension) {
  const std::string suffix = "." + extension;
  const std::size_t separator = name->find_last_of("/\\");
  const std::size_t fileStart = separator == std::string::npos ? 0 : separator + 1;
  // At least one character must remain of the file name: with extension met, runs/a.met becomes
  // runs/a, but runs/.met stays whole. The length test also keeps the subtraction from wrapping
  // below zero for short names.
  if (name->size() <= fileStart + suffix.size() ||
      !platform::EqualsNoCase(std::string_view(*name).substr(name->size() - suffix.size()), suffix))
    return false;
  name->resize(name->size() - suffix.size());
  return true;
}

}  // namespace

bool AssignMethods(std::vector<Sample>* samples, const std::vector<Instrument>& instruments,
                   const std::string& source, std::string* error) {
  std::vector<std::string> extensions;
  std::string keys;
  for (const Instrument& instrument : instruments) {
    extensions.push_back(platform::host::GetMethodExtensionForInstrument(instrument.key));
    keys += (keys.empty() ? "" : ", ") + instrument.key;
  }
  for (Sample& sample : *samples) {
    // A column with an unknown key fails the list even where its field is empty, so a mistyped key
    // is not silently ignored.
    for (const DeviceMethod& method : sample.deviceMethods) {
      const bool known = std::any_of(instruments.begin(), instruments.end(), [&](const auto& i) {
        return platform::EqualsNoCase(i.key, method.key);
      });
      if (!known) {
        *error = source + ": column Method:" + method.key +
                 " names no instrument that inlet-run drives (" + keys + ")";
        return false;
      }
    }
    sample.methodNames.clear();
    for (std::size_t i = 0; i < instruments.size(); ++i) {
      const Instrument& instrument = instruments[i];
      const auto own = std::find_if(
          sample.deviceMethods.begin(), sample.deviceMethods.end(),
          [&](const DeviceMethod& m) { return platform::EqualsNoCase(m.key, instrument.key); });
      std::string name;
      if (own != sample.deviceMethods.end() && !own->path.empty()) {
        // Its own file, as named; the control adds its extension again.
        name = own->path;
        DropExtension(&name, extensions[i]);
      } else if (!sample.data.methodName.empty()) {
        name = sample.data.methodName;
        // Method is shared by all instruments, so it may carry the extension of any one. The loop
        // stops at the first hit, so only one is dropped: with met and asm known, a.met.asm
        // becomes a.met.
        for (const std::string& extension : extensions)
          if (DropExtension(&name, extension)) break;
      } else {
        const std::string column = "Method:" + instrument.key;
        // The column exists but its field is empty, since a filled one was taken above; the
        // message tells that apart from a missing column.
        const bool hasOwn = own != sample.deviceMethods.end();
        std::string why;
        if (sample.hasMethodColumn)
          why = hasOwn ? "Method and " + column + " are empty"
                       : "Method is empty and there is no " + column + " column";
        else
          why = hasOwn ? column + " is empty and there is no Method column"
                       : "there is neither a Method nor a " + column + " column";
        *error = source + ":" + std::to_string(sample.line) + ": no method for " +
                 instrument.label + " (instrument " + instrument.key + "): " + why;
        return false;
      }
      sample.methodNames[instrument.key] = name;
    }
  }
  return true;
}

std::string MethodNameFor(const Instrument& instrument, const Sample& sample) {
  // Without an entry from AssignMethods, the fallback uses the Method field alone and drops only
  // this instrument's extension.
  if (const auto it = sample.methodNames.find(instrument.key); it != sample.methodNames.end())
    return it->second;
  std::string name = sample.data.methodName;
  DropExtension(&name, platform::host::GetMethodExtensionForInstrument(instrument.key));
  return name;
}

std::string MethodTextFor(const Instrument& instrument, const Sample& sample) {
  for (const DeviceMethod& method : sample.deviceMethods)
    if (platform::EqualsNoCase(method.key, instrument.key) && !method.text.empty())
      return method.text;
  return sample.methodText;
}

std::string MethodFileFor(const Instrument& instrument, const Sample& sample) {
  return platform::host::AddMethodFileExtension(MethodNameFor(instrument, sample), instrument.key);
}

bool CheckMethodFile(const Instrument& instrument, const Sample& sample, std::string* problem) {
  const std::string file = MethodFileFor(instrument, sample);
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, and a folder of
  // that name is refused too.
  if (!std::filesystem::is_regular_file(file, ec)) {
    *problem = instrument.label + ": no method file " + file;
    return false;
  }
  return CheckMethodKind(instrument, file, problem);
}

float MethodRunTime(const std::string& methodFile, const std::string& hplcMethod) {
  // An HPLC method that cannot be read, or whose run time is zero, falls through to the
  // instrument's own method.
  if (!hplcMethod.empty()) {
    try {
      CHPLCFile hplc;
      hplc.Read(hplcMethod);
      if (hplc.RunTime() > 0) return hplc.RunTime();
    } catch (const platform::FileException&) {
      // The load reports an unreadable file.
    }
  }
  CCorvanGenPlugInMethod method;
  method.Load(methodFile);
  return method.GetMethodRunTime();
}

// The number reaches only pumps and detectors. Callers must handle null, as the driver does by
// listing the instrument as skipped.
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
