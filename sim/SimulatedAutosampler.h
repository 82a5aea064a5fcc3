#pragma once
// A simulated LC autosampler: an instrument-control component that takes the bed layout, checks
// vials and volumes against it, draws and injects on the platform clock and tells the LC model of
// the injection, so the detectors see that vial's peaks from the moment it was injected.
// docs/simulators.md describes its settings, states, status XML, method, readback channel and
// the faults it can be told to inject.

#include <memory>
#include <string>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/Com.h"
#include "platform/com/ComponentRegistry.h"
#include "sim/ComponentShell.h"

namespace inlet_sim {

// Settings of a simulated autosampler live under
// HKEY_LOCAL_MACHINE\ + kAutosamplerSimulatorSettingsRoot + the class identifier's registry text.
inline constexpr const char* kAutosamplerSimulatorSettingsRoot =
    "SOFTWARE\\Corvan\\Simulators\\Autosampler\\";

// The readback channel, by the index GetData takes.
inline constexpr LONG kAutosamplerChannelTrayTemperature = 0;

// Defaults of the settings (docs/simulators.md).
inline constexpr double kDefaultSetupSeconds = 2.0;
inline constexpr double kDefaultDrawSeconds = 8.0;
inline constexpr double kDefaultInjectSeconds = 4.0;
inline constexpr double kDefaultSyringeMicrolitres = 100.0;
inline constexpr double kDefaultTraySamplingRate = 1.0;  // values per second of clock time
inline constexpr double kDefaultAmbientCelsius = 25.0;
inline constexpr double kDefaultTrayTimeConstantSeconds = 60.0;

class SimulatedAutosampler final : public ComponentShell<IAutosampler, IDetector> {
 public:
  // Reads its settings from the key named by settingsClass when it is created.
  explicit SimulatedAutosampler(const CLSID& settingsClass);

  // IInstrument
  HRESULT PrintMethod(const std::u16string& methodXml, const std::u16string& extra, LONG printType,
                      std::u16string* report) override;
  HRESULT SetupMethod(const std::u16string& methodXml, BYTE gotoInitialConditions, BYTE noEventRun,
                      const std::u16string& extra) override;
  HRESULT RunFunctions(const std::u16string& functionsXml) override;
  HRESULT EnableRun(BYTE externalTrigger, LONG reserved) override;
  HRESULT TriggerMethod() override;
  HRESULT Stop(LONG reserved) override;

  // IAutosampler
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT ValidateSampleParameters(const std::u16string& vial, float volume,
                                   const std::u16string& vialAgain,
                                   const std::u16string& bedLayoutXml, BYTE* valid) override;
  HRESULT SetBedLayout(const std::u16string& bedLayoutXml) override;
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT DrawSample(float volume, const std::u16string& vial, BYTE injectAhead, float nextVolume,
                     const std::u16string& nextVial) override;

  // IDetector. SelectChannels answers E_NOTIMPL: the sampler offers its one channel.
  HRESULT GetChannels(const std::u16string* methodXml,
                      std::vector<ChannelDescription>* channels) override;
  HRESULT SelectChannels(const std::vector<ChannelSelection>& selection) override;
  HRESULT GetData(LONG channel, LONG* byteLength, BYTE* buffer) override;

 private:
  struct SamplerState;
  ~SimulatedAutosampler() override;
  SamplerState& sampler_;
};

// A factory creating simulated autosamplers that read their settings under settingsClass's key.
platform::ComponentFactory SimulatedAutosamplerFactory(const CLSID& settingsClass);

}  // namespace inlet_sim
