/*
 * Reads the run time from an HPLC method file and stores it through SetMethodRunTime; an empty
 * path returns before any file is opened, so the method keeps its own run time.
 */
#include "detector/CorvanGenPlugInDetectorMethod.h"

#include "platform/host/HplcFile.h"

class CCorvanGenPlugInDetectorMethod::CCorvanGenPlugInDetectorMethodData {
 public:
  virtual ~CCorvanGenPlugInDetectorMethodData() = default;
};

CCorvanGenPlugInDetectorMethod::CCorvanGenPlugInDetectorMethod()
    : m_pDetectorData(std::make_unique<CCorvanGenPlugInDetectorMethodData>()) {}

CCorvanGenPlugInDetectorMethod::~CCorvanGenPlugInDetectorMethod() = default;

void CCorvanGenPlugInDetectorMethod::ImportHplcMethod(std::string hplcPath) {
  if (hplcPath.empty()) return;
  CHPLCFile file;
  file.Read(hplcPath);
  SetMethodRunTime(file.RunTime());
}
