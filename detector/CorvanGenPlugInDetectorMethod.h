#pragma once
// The detector's plug-in method: the method container, taking only the run time over from the
// host's HPLC method file.

#include <memory>
#include <string>

#include "core/CorvanGenPlugInMethod.h"

class CCorvanGenPlugInDetectorMethod : public CCorvanGenPlugInMethod {
 public:
  CCorvanGenPlugInDetectorMethod();
  ~CCorvanGenPlugInDetectorMethod() override;

  // Writes the HPLC method file's run time into the method; an empty name changes nothing. A
  // missing or malformed file throws platform::FileException to the control, which reports it.
  void ImportHplcMethod(std::string hplcPath) override;

 private:
  class CCorvanGenPlugInDetectorMethodData;
  std::unique_ptr<CCorvanGenPlugInDetectorMethodData> m_pDetectorData;
};
