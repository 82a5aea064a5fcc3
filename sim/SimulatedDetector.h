#pragma once
// What the simulated UV and PDA detectors share: the state machine, the lamp, the run on the
// platform clock, the data packets built from the LC model, exclusive control and the faults.
// A kind of detector adds its method elements, its channels and its report.
// docs/simulators.md describes both detectors.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/Com.h"
#include "platform/xml/XmlDocument.h"
#include "sim/ComponentShell.h"
#include "sim/SimulatorFaults.h"
#include "sim/SimulatorSettings.h"

namespace inlet_sim {

inline constexpr double kDefaultDetectorEquilibrationSeconds = 2.0;
inline constexpr double kDefaultDetectorFullScale = 1000.0;
inline constexpr double kDefaultDetectorRunTimeMinutes = 10.0;

// How often a data packet is cut short (setting CutPacket).
enum class PacketCut { kNever, kOnce, kAlways };

struct DetectorSettings {
  double equilibrationSeconds = kDefaultDetectorEquilibrationSeconds;
  double rate = 1;  // points or scans per second of clock time
  double fullScale = kDefaultDetectorFullScale;
  bool lampOnAtStart = true;
  PacketCut cutPacket = PacketCut::kNever;
  bool badHeader = false;
  FaultSettings faults;
};

// The settings both detectors read; `rateName` is the value that holds the rate.
DetectorSettings ReadDetectorSettings(const SimulatorSettings& key, const char* rateName,
                                      double defaultRate, std::u16string defaultErrorText);

// The method a detector holds: the common part; a kind reads its own elements into the rest.
struct DetectorMethod {
  std::string name;  // the document element's name
  double runTimeMinutes = kDefaultDetectorRunTimeMinutes;
  std::vector<double> wavelengths;  // UV: the method's wavelengths; empty when it names none
  double stepNm = 0;                // PDA: the method's step; 0 when it names none
};

// A channel as the detector produces it.
struct DetectorChannel {
  ChannelDescription description;
  std::vector<double> wavelengths;  // one per point of a sample: one for an analog channel
  std::vector<BYTE> header;
};

// The signal of one sample moment, as the kind's model gives it.
struct DetectorSignal {
  // The injection the signal comes from (null for none): its problem, if any, is reported once,
  // when the injection came after the arming.
  std::shared_ptr<const void> injection;
  std::int64_t injectionClockMs = 0;
  std::string problem;
  // The value at a wavelength, in the channel's units.
  std::function<double(double nm)> value;
};

class SimulatedDetector : public ComponentShell<IDetector> {
 public:
  // IInstrument
  HRESULT PrintMethod(const std::u16string& methodXml, const std::u16string& extra, LONG printType,
                      std::u16string* report) override;
  HRESULT SetupMethod(const std::u16string& methodXml, BYTE gotoInitialConditions, BYTE noEventRun,
                      const std::u16string& extra) override;
  HRESULT RunFunctions(const std::u16string& functionsXml) override;
  HRESULT EnableRun(BYTE externalTrigger, LONG reserved) override;
  HRESULT TriggerMethod() override;
  HRESULT Stop(LONG reserved) override;

  // IDetector
  HRESULT GetChannels(const std::u16string* methodXml,
                      std::vector<ChannelDescription>* channels) override;
  HRESULT SelectChannels(const std::vector<ChannelSelection>& selection) override;
  HRESULT GetData(LONG channel, LONG* byteLength, BYTE* buffer) override;

 protected:
  explicit SimulatedDetector(DetectorSettings settings);
  ~SimulatedDetector() override;

  const DetectorSettings& Settings() const;

  // The kind's own method elements; false for a value it cannot use.
  virtual bool ReadMethod(const platform::XmlNode& root, DetectorMethod* method) const = 0;
  // The channels the method gives (a default method when none is loaded).
  virtual std::vector<DetectorChannel> Channels(const DetectorMethod& method) const = 0;
  // The report's lines after its first two (name, run time), each ending CR LF.
  virtual std::string ReportDetails(const DetectorMethod& method) const = 0;
  // "UV detector", "PDA detector": in the report, the status and the messages.
  virtual const char* KindName() const = 0;
  // The status XML's document element.
  virtual const char16_t* StatusElement() const = 0;
  // The wavelength whose latest value the status shows.
  virtual double MonitorWavelength(const std::vector<DetectorChannel>& channels) const = 0;
  // The signal at `clockMs`, `runMinutes` after the detector's trigger: by default the LC
  // model's absorbance.
  virtual DetectorSignal SignalAt(double clockMs, double runMinutes) const;
  // The injections of the detector's system, by default the LC model's: how many were announced
  // so far, and the clock time of the latest one announced after the first `count`. A run
  // counts from the injection announced after the arming: the wire starts it there, and a
  // software trigger dates it from there.
  virtual std::uint64_t InjectionCount() const;
  virtual std::optional<std::int64_t> InjectionAfter(std::uint64_t count) const;

 private:
  struct DetectorState;
  DetectorState& detector_;
};

// Reads a wavelength list such as "254,280" (nm; "," or ";" between them), each from 190 to
// 800; false for anything else or an empty list.
bool ParseWavelengths(std::string_view text, std::vector<double>* wavelengths);

}  // namespace inlet_sim
