#pragma once
// The system proxy of the simulated instruments: the component a control creates for a "SYSTEM"
// instrument. Once told the instrument's class identifier it creates that component and forwards
// every instrument and data call to it; before then every forwarded call answers E_UNEXPECTED.

#include <memory>
#include <string>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/Com.h"
#include "platform/com/ComponentRegistry.h"

namespace inlet_sim {

class SimulatedSystemProxy final
    : public platform::ComObject<IInstrument, ISystemInstrumentProxy, IDetector> {
 public:
  SimulatedSystemProxy();

  // Refuses IDetector once the component it forwards to turns out not to offer it.
  HRESULT QueryInterface(REFIID iid, void** object) override;

  // ISystemInstrumentProxy. A second SetComponentCLSID replaces the component; one that fails
  // leaves the proxy without a component.
  HRESULT SetComponentCLSID(CLSID instrument, LONG inletNumber) override;
  HRESULT ResetInstrumentPrivileges() override;

  // IInstrument
  HRESULT Identify(const std::u16string& configuration, LONG option) override;
  HRESULT Reserved4() override;
  HRESULT PrintMethod(const std::u16string& methodXml, const std::u16string& extra, LONG printType,
                      std::u16string* report) override;
  HRESULT SetupMethod(const std::u16string& methodXml, BYTE gotoInitialConditions, BYTE noEventRun,
                      const std::u16string& extra) override;
  HRESULT Reserved7() override;
  HRESULT Reserved8() override;
  HRESULT AtMethodConditions(BYTE* atConditions) override;
  HRESULT Reserved10() override;
  HRESULT RunFunctions(const std::u16string& functionsXml) override;
  HRESULT EnableRun(BYTE externalTrigger, LONG reserved) override;
  HRESULT TriggerMethod() override;
  HRESULT Stop(LONG reserved) override;
  HRESULT Reserved15() override;
  HRESULT GetStatusDetail(LONG* state, BYTE* offersError, std::u16string* statusXml) override;
  HRESULT GetStatus(LONG* state, BYTE* offersError) override;
  HRESULT GetErrorList(std::vector<ErrorListEntry>* entries) override;
  HRESULT Reserved19() override;
  HRESULT Reserved20() override;
  HRESULT Reserved21() override;
  HRESULT Reserved22() override;
  HRESULT Reserved23() override;
  HRESULT Reserved24() override;
  HRESULT Reserved25() override;
  HRESULT Reserved26() override;
  HRESULT RequestExclusive(const std::u16string& requestor, BYTE* granted,
                           std::u16string* holder) override;
  HRESULT ReleaseExclusive() override;

  // IDetector: E_NOINTERFACE when the component has no data interface.
  HRESULT GetChannels(const std::u16string* methodXml,
                      std::vector<ChannelDescription>* channels) override;
  HRESULT SelectChannels(const std::vector<ChannelSelection>& selection) override;
  HRESULT GetData(LONG channel, LONG* byteLength, BYTE* buffer) override;

 private:
  struct Data;
  ~SimulatedSystemProxy() override;
  std::unique_ptr<Data> data_;
};

platform::ComponentFactory SimulatedSystemProxyFactory();

}  // namespace inlet_sim
