/*
 * Adapts a CPump control to the Device interface: calls are passed on to the control, and its
 * status is translated into a DeviceReading. Load notes the sample's raw file, and Poll later
 * looks that file up in the raw tap, so Load has to come before the polls of a sample. The rest of
 * the file sees the control only as a CPump.
 */
#include "tools/host/PumpDevice.h"

#include <filesystem>

#include "core/InletSystemStatus.h"
#include "platform/host/FileException.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/HplcFile.h"
#include "platform/host/InletMessages.h"
#include "platform/host/InletUtilities.h"
#include "platform/text/Text.h"
#include "pump/CorvanGenPumpPlugInCtrl.h"
#include "tools/host/ControlDevice.h"

namespace inlet_run {

std::unique_ptr<CPump> MakePumpControl(LONG inletNumber, const std::string& instrumentKey) {
  return std::make_unique<CCorvanGenPumpPlugInCtrl>(inletNumber, instrumentKey);
}

namespace {

class PumpDevice final : public ControlDevice<CPump> {
 public:
  PumpDevice(const Instrument& instrument, int inletNumber)
      : ControlDevice(instrument), inletNumber_(inletNumber) {}

  bool Connect(CInletRawDataManager& manager) override {
    return StartUp(MakePumpControl(inletNumber_, instrument().key), manager);
  }

  bool Load(const Sample& sample) override {
    rawFile_ = sample.data.rawFile;
    // Failed() is called only when the control returns false, and its result then becomes the
    // return value. Start and Stop work the same way.
    return control().LoadMethod(MethodName(sample), sample.data.hplcMethod) || Failed();
  }

  float MethodLength(const Sample& sample) override {
    // The pump's GetMethodLength reads the method file alone.
    float length = 0;
    (void)control().GetMethodLength(MethodFile(sample), length);
    const float runTime = MethodRunTime(MethodFile(sample), sample.data.hplcMethod);
    // The HPLC method's run time wins if the sample names such a method and the time is above 0.
    // With a pump length of 5 and an HPLC run time of 12 the result is 12; with a run time of 0 it
    // is 5.
    return sample.data.hplcMethod.empty() || runTime <= 0 ? length : runTime;
  }

  bool Start() override { return control().StartMethod() || Failed(); }

  DeviceReading Poll() override {
    CInletSystemStatus status;
    control().ReadStatus(status);
    DeviceReading reading;
    reading.running = status.GetRunning() != 0;
    reading.error = status.GetError() != 0;
    reading.errorText = status.GetErrorInfo();
    reading.runTime = status.GetTime();
    // Readback points in the sample's file show that the run took place, even one too short for
    // a poll to see it running.
    if (rawTap())
      for (const LatestValue& value : rawTap()->Latest(rawFile_))
        reading.hasRun =
            reading.hasRun || (value.kind == platform::RawHandleKind::kReadback && value.count > 0);
    // FormatProgressLine drops fields from the end when a line is too long, so the pressure is the
    // first to go.
    reading.fields = {
        {"flow", platform::StrFormat("%.3f mL/min", status.GetFlow())},
        {"%B", platform::StrFormat("%.1f %%", status.GetPercentB())},
        {"pressure", platform::StrFormat("%.1f bar", status.GetHighPressure())},
    };
    // The first match wins: an error hides a not-ready text, which hides the status text. An empty
    // state is shown as "-" by FormatProgressLine.
    if (reading.error)
      reading.state = "Error";
    else if (status.GetNotReady() != 0)
      reading.state = status.GetNotReadyInfo();
    else if (const std::string text = status.GetStatusInfo(); !text.empty())
      reading.state = text;
    else
      reading.state = reading.running ? "Running" : "";
    return reading;
  }

  bool Stop(bool /*completed*/) override { return control().StopMethod() || Failed(); }

  void WriteExpRecord(CGenericExpRecord& record, const Sample& sample) override {
    control().WriteExpRecord(record, MethodName(sample), sample.data.hplcMethod, eRunType1);
  }

  bool OwnsChannel(const RawChannel&) const override { return false; }
  bool OpensReadback(const Sample&) const override { return true; }

 private:
  const int inletNumber_;
  std::string rawFile_;  // the current sample's, as the host names it
};

}  // namespace

std::unique_ptr<Device> MakePumpDevice(const Instrument& instrument, int inletNumber) {
  return std::make_unique<PumpDevice>(instrument, inletNumber);
}

}  // namespace inlet_run
