#pragma once
// The autosampler's method. An import carries three of the HPLC method's settings into the
// component's XML (run time, column-manager valve, column temperature); the method also says
// whether the sampler may draw the next sample while the current run goes on.

#include <memory>
#include <string>

#include "core/CorvanGenPlugInMethod.h"

class CCorvanGenPlugInAutosamplerMethod : public CCorvanGenPlugInMethod {
 public:
  CCorvanGenPlugInAutosamplerMethod();
  ~CCorvanGenPlugInAutosamplerMethod() override;

  // Writes the HPLC method file's run time, valve position (as "ValvePosition_<n>") and column
  // temperature ("%0.1f", or "HeaterOff_-1" when not above 0) into the method; nodes the method
  // lacks are left out. An empty name changes nothing. A missing or malformed file throws
  // platform::FileException to the control, which reports it.
  void ImportHplcMethod(std::string hplcPath) override;

  // 1 when the method's first InjectAhead element holds exactly "TRUE" or "true"; otherwise,
  // and without a method, 0.
  unsigned char GetInjectAhead() const;

 private:
  class CCorvanGenPlugInAutosamplerMethodData;
  std::unique_ptr<CCorvanGenPlugInAutosamplerMethodData> m_pAutosamplerData;
};

// The method's valve value for an HPLC column-manager valve text ("Column 3 (right)" ->
// "ValvePosition_3"); "ValvePosition_-4" (no change) for a text naming no position.
std::string AutosamplerValvePosition(const std::string& hplcValveText);
// The method's temperature text: "%0.1f" of a temperature above 0, else "HeaterOff_-1".
std::string AutosamplerColumnTemperature(float temperature);
