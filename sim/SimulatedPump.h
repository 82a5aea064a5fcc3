#pragma once
// A simulated LC pump: an instrument-control component that follows the gradient method it is
// sent, on the platform clock, so a whole run works with no hardware and the host driver's clock
// speed applies. docs/simulators.md describes its states, status XML, channels and the faults it
// can be told to inject.

#include <memory>
#include <string>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/Com.h"
#include "platform/com/ComponentRegistry.h"
#include "sim/ComponentShell.h"

namespace inlet_sim {

// Fault and timing settings of a simulated pump live under
// HKEY_LOCAL_MACHINE\ + kPumpSimulatorSettingsRoot + the class identifier's registry text.
inline constexpr const char* kPumpSimulatorSettingsRoot = "SOFTWARE\\Corvan\\Simulators\\Pump\\";

// The readback channels, by the index GetData takes.
inline constexpr LONG kPumpChannelPressure = 0;
inline constexpr LONG kPumpChannelFlow = 1;
inline constexpr LONG kPumpChannelPercentB = 2;
inline constexpr LONG kPumpChannelCount = 3;

// Defaults of the settings (docs/simulators.md).
inline constexpr double kDefaultEquilibrationSeconds = 3.0;
inline constexpr double kDefaultSamplingRate = 2.0;  // values per second of clock time

// Viscosity of a water/organic mix (cP) at the given organic fraction (0 to 1), and the pressure
// (bar) the simulated column gives at a flow (mL/min) of it.
double MixViscosity(double organicFraction);
double ColumnPressure(double flow, double organicFraction);

class SimulatedPump final : public ComponentShell<IDetector> {
 public:
  // Reads its settings from the key named by settingsClass when it is created.
  explicit SimulatedPump(const CLSID& settingsClass);

  // IInstrument
  HRESULT PrintMethod(const std::u16string& methodXml, const std::u16string& extra, LONG printType,
                      std::u16string* report) override;
  HRESULT SetupMethod(const std::u16string& methodXml, BYTE gotoInitialConditions, BYTE noEventRun,
                      const std::u16string& extra) override;
  HRESULT RunFunctions(const std::u16string& functionsXml) override;
  HRESULT EnableRun(BYTE externalTrigger, LONG reserved) override;
  HRESULT TriggerMethod() override;
  HRESULT Stop(LONG reserved) override;

  // IDetector. SelectChannels answers E_NOTIMPL: a pump offers all its channels.
  HRESULT GetChannels(const std::u16string* methodXml,
                      std::vector<ChannelDescription>* channels) override;
  HRESULT SelectChannels(const std::vector<ChannelSelection>& selection) override;
  HRESULT GetData(LONG channel, LONG* byteLength, BYTE* buffer) override;

 private:
  struct PumpState;
  ~SimulatedPump() override;
  PumpState& pump_;
};

// A factory creating simulated pumps that read their settings under settingsClass's key. Give
// each pump of a workstation a class identifier of its own to configure them apart.
platform::ComponentFactory SimulatedPumpFactory(const CLSID& settingsClass);

}  // namespace inlet_sim
