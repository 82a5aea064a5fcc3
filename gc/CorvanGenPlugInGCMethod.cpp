#include "gc/CorvanGenPlugInGCMethod.h"

// Holds nothing yet; it keeps the GC's place beside the other methods' private records.
class CCorvanGenPlugInGCMethod::CCorvanGenPlugInGCMethodData {
 public:
  virtual ~CCorvanGenPlugInGCMethodData() = default;
};

CCorvanGenPlugInGCMethod::CCorvanGenPlugInGCMethod()
    : m_pGCData(std::make_unique<CCorvanGenPlugInGCMethodData>()) {}

// The private record goes before the container's own destruction.
CCorvanGenPlugInGCMethod::~CCorvanGenPlugInGCMethod() {
  m_pGCData.reset();
}
