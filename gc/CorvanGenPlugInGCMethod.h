#pragma once
// The GC's plug-in method: the method container as it stands. A GC method is an XML document the
// instrument component understands and this library passes through unchanged; the GC control
// reads no setting of its own from it, and takes nothing over from an HPLC method file.

#include <memory>

#include "core/CorvanGenPlugInMethod.h"

class CCorvanGenPlugInGCMethod : public CCorvanGenPlugInMethod {
 public:
  CCorvanGenPlugInGCMethod();
  ~CCorvanGenPlugInGCMethod() override;

 private:
  class CCorvanGenPlugInGCMethodData;
  std::unique_ptr<CCorvanGenPlugInGCMethodData> m_pGCData;
};
