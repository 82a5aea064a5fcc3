#pragma once
// A simulated gas chromatograph: an instrument-control component with an oven that follows its
// programs with a first-order lag, an inlet in pressure or flow mode driving one or two capillary
// columns, a sample preparation before each injection and a post run after it, all on the
// platform clock. At the injection it tells the GC model (sim/GcSystemModel.h) which sample went
// in, so a simulated FID sees its peaks. docs/simulators.md describes its settings, method,
// states, status detail and faults.

#include <memory>
#include <string>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/Com.h"
#include "platform/com/ComponentRegistry.h"
#include "sim/ComponentShell.h"

namespace inlet_sim {

// Settings of a simulated GC live under
// HKEY_LOCAL_MACHINE\ + kGcSimulatorSettingsRoot + the class identifier's registry text.
inline constexpr const char* kGcSimulatorSettingsRoot = "SOFTWARE\\Corvan\\Simulators\\GC\\";

// Defaults of the settings (docs/simulators.md).
inline constexpr double kDefaultGcEquilibrationSeconds = 6.0;
inline constexpr double kDefaultGcReadyToleranceC = 1.0;
inline constexpr double kDefaultOvenTimeConstantSeconds = 10.0;
inline constexpr double kDefaultAmbientC = 25.0;
inline constexpr double kDefaultStandbyC = 50.0;
inline constexpr double kDefaultStandbyPsi = 10.0;
inline constexpr double kDefaultPrepSeconds = 3.0;

class SimulatedGC final : public ComponentShell<> {
 public:
  // Reads its settings from the key named by settingsClass when it is created.
  explicit SimulatedGC(const CLSID& settingsClass);

  // IInstrument
  HRESULT PrintMethod(const std::u16string& methodXml, const std::u16string& extra, LONG printType,
                      std::u16string* report) override;
  HRESULT SetupMethod(const std::u16string& methodXml, BYTE gotoInitialConditions, BYTE noEventRun,
                      const std::u16string& extra) override;
  HRESULT RunFunctions(const std::u16string& functionsXml) override;
  HRESULT EnableRun(BYTE externalTrigger, LONG reserved) override;
  HRESULT TriggerMethod() override;
  HRESULT Stop(LONG reserved) override;

 private:
  struct GcState;
  ~SimulatedGC() override;
  GcState& gc_;
};

// A factory creating simulated GCs that read their settings under settingsClass's key.
platform::ComponentFactory SimulatedGCFactory(const CLSID& settingsClass);

}  // namespace inlet_sim
