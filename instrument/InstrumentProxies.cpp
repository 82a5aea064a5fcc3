// Each operation of an instrument interface forwarded to the component under its lock.

#include "instrument/InstrumentProxies.h"

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/InterfaceProxy.h"

namespace platform {
namespace {

class InstrumentProxy final : public InterfaceProxy<IInstrument> {
 public:
  using InterfaceProxy::InterfaceProxy;
  using I = IInstrument;

  HRESULT Identify(const std::u16string& configuration, LONG option) override {
    return Forward(&I::Identify, configuration, option);
  }
  HRESULT Reserved4() override { return Forward(&I::Reserved4); }
  HRESULT PrintMethod(const std::u16string& methodXml, const std::u16string& extra, LONG printType,
                      std::u16string* report) override {
    return Forward(&I::PrintMethod, methodXml, extra, printType, report);
  }
  HRESULT SetupMethod(const std::u16string& methodXml, BYTE gotoInitialConditions, BYTE noEventRun,
                      const std::u16string& extra) override {
    return Forward(&I::SetupMethod, methodXml, gotoInitialConditions, noEventRun, extra);
  }
  HRESULT Reserved7() override { return Forward(&I::Reserved7); }
  HRESULT Reserved8() override { return Forward(&I::Reserved8); }
  HRESULT AtMethodConditions(BYTE* atConditions) override {
    return Forward(&I::AtMethodConditions, atConditions);
  }
  HRESULT Reserved10() override { return Forward(&I::Reserved10); }
  HRESULT RunFunctions(const std::u16string& functionsXml) override {
    return Forward(&I::RunFunctions, functionsXml);
  }
  HRESULT EnableRun(BYTE externalTrigger, LONG reserved) override {
    return Forward(&I::EnableRun, externalTrigger, reserved);
  }
  HRESULT TriggerMethod() override { return Forward(&I::TriggerMethod); }
  HRESULT Stop(LONG reserved) override { return Forward(&I::Stop, reserved); }
  HRESULT Reserved15() override { return Forward(&I::Reserved15); }
  HRESULT GetStatusDetail(LONG* state, BYTE* offersError, std::u16string* statusXml) override {
    return Forward(&I::GetStatusDetail, state, offersError, statusXml);
  }
  HRESULT GetStatus(LONG* state, BYTE* offersError) override {
    return Forward(&I::GetStatus, state, offersError);
  }
  HRESULT GetErrorList(std::vector<ErrorListEntry>* entries) override {
    return Forward(&I::GetErrorList, entries);
  }
  HRESULT Reserved19() override { return Forward(&I::Reserved19); }
  HRESULT Reserved20() override { return Forward(&I::Reserved20); }
  HRESULT Reserved21() override { return Forward(&I::Reserved21); }
  HRESULT Reserved22() override { return Forward(&I::Reserved22); }
  HRESULT Reserved23() override { return Forward(&I::Reserved23); }
  HRESULT Reserved24() override { return Forward(&I::Reserved24); }
  HRESULT Reserved25() override { return Forward(&I::Reserved25); }
  HRESULT Reserved26() override { return Forward(&I::Reserved26); }
  HRESULT RequestExclusive(const std::u16string& requestor, BYTE* granted,
                           std::u16string* holder) override {
    return Forward(&I::RequestExclusive, requestor, granted, holder);
  }
  HRESULT ReleaseExclusive() override { return Forward(&I::ReleaseExclusive); }
};

class SystemInstrumentProxyProxy final : public InterfaceProxy<ISystemInstrumentProxy> {
 public:
  using InterfaceProxy::InterfaceProxy;
  using I = ISystemInstrumentProxy;

  HRESULT SetComponentCLSID(CLSID instrument, LONG inletNumber) override {
    return Forward(&I::SetComponentCLSID, instrument, inletNumber);
  }
  HRESULT ResetInstrumentPrivileges() override { return Forward(&I::ResetInstrumentPrivileges); }
};

class DetectorProxy final : public InterfaceProxy<IDetector> {
 public:
  using InterfaceProxy::InterfaceProxy;
  using I = IDetector;

  HRESULT GetChannels(const std::u16string* methodXml,
                      std::vector<ChannelDescription>* channels) override {
    return Forward(&I::GetChannels, methodXml, channels);
  }
  HRESULT SelectChannels(const std::vector<ChannelSelection>& selection) override {
    return Forward(&I::SelectChannels, selection);
  }
  HRESULT GetData(LONG channel, LONG* byteLength, BYTE* buffer) override {
    return Forward(&I::GetData, channel, byteLength, buffer);
  }
};

class AutosamplerProxy final : public InterfaceProxy<IAutosampler> {
 public:
  using InterfaceProxy::InterfaceProxy;
  using I = IAutosampler;

  HRESULT Reserved3() override { return Forward(&I::Reserved3); }
  HRESULT ValidateSampleParameters(const std::u16string& vial, float volume,
                                   const std::u16string& vialAgain,
                                   const std::u16string& bedLayoutXml, BYTE* valid) override {
    return Forward(&I::ValidateSampleParameters, vial, volume, vialAgain, bedLayoutXml, valid);
  }
  HRESULT SetBedLayout(const std::u16string& bedLayoutXml) override {
    return Forward(&I::SetBedLayout, bedLayoutXml);
  }
  HRESULT Reserved6() override { return Forward(&I::Reserved6); }
  HRESULT DrawSample(float volume, const std::u16string& vial, BYTE injectAhead, float nextVolume,
                     const std::u16string& nextVial) override {
    return Forward(&I::DrawSample, volume, vial, injectAhead, nextVolume, nextVial);
  }
};

}  // namespace

void RegisterInstrumentProxies() {
  RegisterInterfaceProxy<InstrumentProxy>();
  RegisterInterfaceProxy<SystemInstrumentProxyProxy>();
  RegisterInterfaceProxy<DetectorProxy>();
  RegisterInterfaceProxy<AutosamplerProxy>();
}

}  // namespace platform
