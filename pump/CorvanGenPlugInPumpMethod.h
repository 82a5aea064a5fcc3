#pragma once
// The pump's plug-in method: the method container plus the gradient table and the initial
// column-flow valve settings, which it can take over from the host's HPLC method file.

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
