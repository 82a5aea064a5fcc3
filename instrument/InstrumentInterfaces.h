#pragma once
// The interfaces of an instrument-control component, the plug-in driver that a control reaches
// its instrument through. Every operation returns an HRESULT (negative = failure). Texts cross as
// 16-bit strings by reference, flags as bytes (nonzero = true), numbers as 32-bit integers.
// Lists come back as vectors of values, so a caller has nothing to free.
//
// A component must implement every operation listed; one it does not support answers E_NOTIMPL.
// The Reserved operations hold their slots for operations this library never calls; a component
// answers E_NOTIMPL for them.

#include <string>
#include <vector>

#include "platform/com/Com.h"

// Instrument states returned by GetStatus and GetStatusDetail; 9 and above are not defined.
enum InstrumentState : LONG {
  kStateNotFound = 0,
  kStateInitializing = 1,
  kStateIdle = 2,
  kStateReadyToTrigger = 3,
  kStateBusy = 4,
  kStateRunning = 5,
  kStateOperationFailed = 6,
  kStateDiagnostics = 7,
  kStateTerminated = 8,
};

// One entry of the component's error list.
struct ErrorListEntry {
  LONG level = 0;   // 0 None, 1 Info, 2 Warning, 3 Fatal
  LONG unused = 0;  // carried, never read
  std::u16string message;
};

// One channel the component offers (GetChannels).
struct ChannelDescription {
  LONG number = 0;         // argument of GetData and of channel selection
  std::u16string text1;    // not read
  std::u16string name;     // raw-data channel name
  LONG type = 0;           // 1 analog, 3 spectral; other types are ignored
  LONG reserved16 = 0;
  float samplingRate = 0;  // points per second
  LONG reserved24 = 0;
  float fullScale = 0;     // divisor of the data
  LONG reserved32 = 0;
  float range1 = 0;        // first range value of a spectral channel
  float range2 = 0;        // second range value
  std::u16string text2;    // not read
  std::u16string units;    // "AU", "LSU" or other
  std::u16string text3;    // not read
};

inline constexpr LONG kChannelTypeAnalog = 1;
inline constexpr LONG kChannelTypeSpectral = 3;

// One entry of SelectChannels.
struct ChannelSelection {
  LONG channel = 0;
  LONG reserved1 = 0;
  LONG reserved2 = 0;
};

struct IInstrument : IUnknown {
  /* 3 */ virtual HRESULT Identify(const std::u16string& configuration, LONG option) = 0;
  /* 4 */ virtual HRESULT Reserved4() = 0;
  // E_NOTIMPL means the component cannot print its method.
  /* 5 */ virtual HRESULT PrintMethod(const std::u16string& methodXml, const std::u16string& extra,
                                      LONG printType, std::u16string* report) = 0;
  /* 6 */ virtual HRESULT SetupMethod(const std::u16string& methodXml, BYTE gotoInitialConditions,
                                      BYTE noEventRun, const std::u16string& extra) = 0;
  /* 7 */ virtual HRESULT Reserved7() = 0;
  /* 8 */ virtual HRESULT Reserved8() = 0;
  /* 9 */ virtual HRESULT AtMethodConditions(BYTE* atConditions) = 0;
  /* 10 */ virtual HRESULT Reserved10() = 0;
  /* 11 */ virtual HRESULT RunFunctions(const std::u16string& functionsXml) = 0;
  /* 12 */ virtual HRESULT EnableRun(BYTE externalTrigger, LONG reserved) = 0;
  /* 13 */ virtual HRESULT TriggerMethod() = 0;
  /* 14 */ virtual HRESULT Stop(LONG reserved) = 0;
  /* 15 */ virtual HRESULT Reserved15() = 0;
  /* 16 */ virtual HRESULT GetStatusDetail(LONG* state, BYTE* offersError,
                                           std::u16string* statusXml) = 0;
  /* 17 */ virtual HRESULT GetStatus(LONG* state, BYTE* offersError) = 0;
  /* 18 */ virtual HRESULT GetErrorList(std::vector<ErrorListEntry>* entries) = 0;
  /* 19 */ virtual HRESULT Reserved19() = 0;
  /* 20 */ virtual HRESULT Reserved20() = 0;
  /* 21 */ virtual HRESULT Reserved21() = 0;
  /* 22 */ virtual HRESULT Reserved22() = 0;
  /* 23 */ virtual HRESULT Reserved23() = 0;
  /* 24 */ virtual HRESULT Reserved24() = 0;
  /* 25 */ virtual HRESULT Reserved25() = 0;
  /* 26 */ virtual HRESULT Reserved26() = 0;
  /* 27 */ virtual HRESULT RequestExclusive(const std::u16string& requestor, BYTE* granted,
                                            std::u16string* holder) = 0;
  /* 28 */ virtual HRESULT ReleaseExclusive() = 0;

 protected:
  ~IInstrument() = default;
};

// Offered by a system proxy component, which forwards to the instrument component it is given.
struct ISystemInstrumentProxy : IUnknown {
  /* 3 */ virtual HRESULT SetComponentCLSID(CLSID instrument, LONG inletNumber) = 0;
  /* 4 */ virtual HRESULT ResetInstrumentPrivileges() = 0;

 protected:
  ~ISystemInstrumentProxy() = default;
};

// The data interface.
struct IDetector : IUnknown {
  // methodXml may be null ("no method").
  /* 3 */ virtual HRESULT GetChannels(const std::u16string* methodXml,
                                      std::vector<ChannelDescription>* channels) = 0;
  /* 4 */ virtual HRESULT SelectChannels(const std::vector<ChannelSelection>& selection) = 0;
  // *byteLength is the buffer's size on entry and the data's length on return.
  /* 5 */ virtual HRESULT GetData(LONG channel, LONG* byteLength, BYTE* buffer) = 0;

 protected:
  ~IDetector() = default;
};

struct IAutosampler : IUnknown {
  /* 3 */ virtual HRESULT Reserved3() = 0;
  /* 4 */ virtual HRESULT ValidateSampleParameters(const std::u16string& vial, float volume,
                                                   const std::u16string& vialAgain,
                                                   const std::u16string& bedLayoutXml,
                                                   BYTE* valid) = 0;
  /* 5 */ virtual HRESULT SetBedLayout(const std::u16string& bedLayoutXml) = 0;
  /* 6 */ virtual HRESULT Reserved6() = 0;
  /* 7 */ virtual HRESULT DrawSample(float volume, const std::u16string& vial, BYTE injectAhead,
                                     float nextVolume, const std::u16string& nextVial) = 0;

 protected:
  ~IAutosampler() = default;
};

template <>
struct InterfaceId<IInstrument> {
  static constexpr IID value = platform::GuidLiteral("{8C41E2A7-5D93-4F06-A1B8-7E2C94D05A31}");
};
template <>
struct InterfaceId<ISystemInstrumentProxy> {
  static constexpr IID value = platform::GuidLiteral("{3F7B0D15-A2C6-4E89-9D41-B58E6C27F093}");
};
template <>
struct InterfaceId<IDetector> {
  static constexpr IID value = platform::GuidLiteral("{E1249C86-7B3A-4D5F-8E60-2A9F14C7B3D8}");
};
template <>
struct InterfaceId<IAutosampler> {
  static constexpr IID value = platform::GuidLiteral("{5BD08F43-19E7-4C2A-B6F5-D3A71E904C62}");
};
