/*
 * Drives one UV or PDA detector through its plug-in control: it is connected once, then loaded,
 * armed, polled and stopped for a sample. Load also records the raw file name, which later polls
 * use to look up the detector's newest values in the raw tap. The status text and errors of a
 * reading come from the control, while its run time and the sign that a run took place come from
 * those values.
 */
#include "tools/host/DetectorDevice.h"

#include <algorithm>
#include <string_view>

#include "core/InletSystemStatus.h"
#include "detector/CorvanGenDetectorPlugInCtrl.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/InletMessages.h"
#include "platform/text/Text.h"
#include "tools/host/ControlDevice.h"

namespace inlet_run {
namespace {

// Host inlets are numbered from 1; the driver runs one.
constexpr LONG kInletNumber = 1;

// Strips spaces only, so tabs and line ends stay; text of nothing but spaces gives an empty
// string.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

class DetectorDevice final : public ControlDevice<CCorvanGenDetectorPlugInCtrl> {
 public:
  // Detector 2 gets the prefix " (2) ". Channel names must start with exactly this text, spaces
  // included, and the closing parenthesis keeps detector 1 from claiming the channels of detector
  // 12.
  DetectorDevice(const Instrument& instrument, int detectorNumber)
      : ControlDevice(instrument),
        detectorNumber_(detectorNumber),
        channelPrefix_(platform::StrFormat(" (%d) ", detectorNumber)) {}

  bool Connect(CInletRawDataManager& manager) override {
    if (!StartUp(std::make_unique<CCorvanGenDetectorPlugInCtrl>(kInletNumber, detectorNumber_,
                                                                instrument().key),
                 manager))
      return false;
    // The host's user switches the lamp on before a run; a detector with its lamp off is not
    // ready.
    return control().SwitchLamp(On) || Failed();
  }

  bool Load(const Sample& sample) override {
    // Set before the load is tried, so that a poll after a failed load does not look up the
    // previous sample's file.
    rawFile_ = sample.data.rawFile;
    return control().LoadMethod(MethodName(sample), sample.data.hplcMethod) || Failed();
  }

  float MethodLength(const Sample& sample) override {
    return MethodRunTime(MethodFile(sample), sample.data.hplcMethod);
  }

  bool Arm(const Sample& sample) override {
    // The acquisition must be set up on the raw file before it can be pre-started; if the first
    // call fails, the second is not made.
    if (!control().InitialiseNewDataAcquisition(sample.data.rawFile, "")) return Failed();
    return control().PreStartDataAcquisition() || Failed();
  }

  // Started by its trigger (the host's inlet status, or the wire), not by a call.
  bool Start() override { return true; }

  DeviceReading Poll() override {
    CInletSystemStatus status;
    control().ReadStatus(status);
    DeviceReading reading;
    reading.error = status.GetError() != 0;
    reading.errorText = status.GetErrorInfo();
    const std::string text = status.GetStatusInfo();
    // The comparison ignores spaces around the status text but not its case; the state shown below
    // keeps the text untrimmed.
    reading.running = Trimmed(text) == "Running";
    if (reading.error)
      reading.state = "Error";
    else if (status.GetNotReady() != 0)
      reading.state = status.GetNotReadyInfo();
    else
      reading.state = text;
    // The latest time among the channels counts, so one that lags behind does not hold the run
    // time back. Without any values the run time stays 0 and hasRun false.
    for (const LatestValue& value : Channels()) {
      reading.runTime = std::max(reading.runTime, value.time);
      reading.hasRun = reading.hasRun || value.count > 0;
      if (value.spectral)
        reading.fields.push_back(
            {"spectra", platform::StrFormat("%lld, max %.4f %s at %.0f nm", value.count,
                                            value.value, "AU", value.x)});
      else
        reading.fields.push_back(
            {Trimmed(value.channel.substr(std::min(channelPrefix_.size(), value.channel.size()))),
             platform::StrFormat("%.4f %s", value.value, value.units.c_str())});
    }
    return reading;
  }

  bool Stop(bool completed) override {
    // FinishMethod also checks that data arrived while the host was acquiring.
    bool ok = completed ? control().FinishMethod() != 0 : control().StopMethod() != 0;
    control().TerminateDataAcquisition();
    // This call stands left of the && so that the acquisition is ended even when finishing or
    // stopping the method failed; that earlier failure still decides the result.
    ok = control().EndDataAcquisition() != 0 && ok;
    return ok || Failed();
  }

  void WriteExpRecord(CGenericExpRecord& record, const Sample& sample) override {
    std::string hplcMethod = sample.data.hplcMethod;
    control().WriteExpRecord(record, MethodName(sample), hplcMethod, eRunType1);
  }

  // Its analog channels carry the detector's number; a spectral function carries nothing of its
  // detector, so it is the PDA's.
  bool OwnsChannel(const RawChannel& channel) const override {
    if (channel.openedBy == "analog") return channel.name.starts_with(channelPrefix_);
    return channel.openedBy == "spectral" && platform::EqualsNoCase(instrument().type, "PDA");
  }

 private:
  // Splits live values by the same rule as OwnsChannel does for the finished file. Change both
  // together, or a channel shown under one detector is credited to another afterwards.
  std::vector<LatestValue> Channels() const {
    std::vector<LatestValue> mine;
    if (!rawTap()) return mine;
    for (LatestValue& value : rawTap()->Latest(rawFile_)) {
      const bool own = value.spectral ? platform::EqualsNoCase(instrument().type, "PDA")
                                      : value.channel.starts_with(channelPrefix_);
      if (own) mine.push_back(std::move(value));
    }
    return mine;
  }

  const int detectorNumber_;
  const std::string channelPrefix_;
  std::string rawFile_;  // the current sample's, as the host names it
};

}  // namespace

std::unique_ptr<Device> MakeDetectorDevice(const Instrument& instrument, int detectorNumber) {
  return std::make_unique<DetectorDevice>(instrument, detectorNumber);
}

}  // namespace inlet_run
