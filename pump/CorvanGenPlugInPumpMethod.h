#pragma once
// The pump's method. An import writes the HPLC method's gradient rows and its starting valve
// settings into the component's XML, so that a run started from the host's HPLC method pumps
// what that method says.

#include <memory>
#include <string>

#include "core/CorvanGenPlugInMethod.h"

class CCorvanGenPlugInPumpMethod : public CCorvanGenPlugInMethod {
 public:
  CCorvanGenPlugInPumpMethod();
  ~CCorvanGenPlugInPumpMethod() override;

  // The pump's solvent count and label; the gradient table lives under an element named after
  // the label.
  void SetPumpInfo(int solventCount, const std::string& label);

  void ImportHplcMethod(std::string hplcPath) override;
  void ImportHplcMethodType0(std::string hplcPath) override;

 private:
  class CCorvanGenPlugInPumpMethodData;
  std::unique_ptr<CCorvanGenPlugInPumpMethodData> m_pPumpData;
};
