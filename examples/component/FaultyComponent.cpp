// A component library that breaks the rules in the ways the host must survive: its entry point
// throws, hands out nothing while reporting success, or gives a class object that throws. The
// component-loading tests register it; it is no model for a component.

#include <stdexcept>

#include "platform/com/Com.h"
#include "platform/com/ComponentLibrary.h"

namespace {

constexpr CLSID kThrowingEntry = platform::GuidLiteral("{C4D2A0F1-7E35-4B69-8A10-3F5E6D7C8B01}");
constexpr CLSID kNoClassObject = platform::GuidLiteral("{C4D2A0F1-7E35-4B69-8A10-3F5E6D7C8B02}");
constexpr CLSID kThrowingFactory = platform::GuidLiteral("{C4D2A0F1-7E35-4B69-8A10-3F5E6D7C8B03}");
constexpr CLSID kCreatesNothing = platform::GuidLiteral("{C4D2A0F1-7E35-4B69-8A10-3F5E6D7C8B04}");

class FaultyFactory final : public platform::ComObject<IClassFactory> {
 public:
  explicit FaultyFactory(bool throws) : throws_(throws) {}
  HRESULT CreateInstance(IUnknown*, REFIID, void** object) override {
    if (throws_) throw std::runtime_error("component fault");
    *object = nullptr;
    return S_OK;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  const bool throws_;
};

}  // namespace

extern "C" HRESULT InletGetClassObject(const CLSID* clsid, const IID* iid, void** object) {
  *object = nullptr;
  if (*clsid == kThrowingEntry) throw std::runtime_error("entry point fault");
  if (*clsid == kNoClassObject) return S_OK;
  if (*clsid == kThrowingFactory)
    return platform::CreateComObject<FaultyFactory>(*iid, object, true);
  if (*clsid == kCreatesNothing)
    return platform::CreateComObject<FaultyFactory>(*iid, object, false);
  return CLASS_E_CLASSNOTAVAILABLE;
}
