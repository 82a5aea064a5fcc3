#include "tools/host/AutosamplerDevice.h"

#include <string_view>

#include "autosampler/CorvanGenAutosamplerPlugInCtrl.h"
#include "core/InletSystemStatus.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/InletMessages.h"
#include "platform/text/Text.h"
#include "tools/host/ControlDevice.h"

namespace inlet_run {
namespace {

std::string Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

class AutosamplerDevice final : public ControlDevice<CCorvanGenAutosamplerPlugInCtrl> {
 public:
  explicit AutosamplerDevice(const Instrument& instrument) : ControlDevice(instrument) {}

  bool Connect(CInletRawDataManager& manager) override {
    return StartUp(std::make_unique<CCorvanGenAutosamplerPlugInCtrl>(instrument().key), manager);
  }

  // A sample of volume 0 (a wash, a blank gradient) is run without the autosampler: nothing is
  // loaded or injected, and no readback channel opened.
  bool Load(const Sample& sample) override {
    sample_ = sample;
    if (sample.data.injectionVolume <= 0) return true;
    return control().LoadMethod(MethodName(sample), sample.data.hplcMethod) || Failed();
  }

  // Its run lasts its method's run time from the injection; without an injection it has none.
  float MethodLength(const Sample& sample) override {
    if (sample.data.injectionVolume <= 0) return 0;
    return MethodRunTime(MethodFile(sample), sample.data.hplcMethod);
  }

  bool InjectsSample() const override { return true; }

  // Validates the sample's vial and volume against the bed and injects it.
  bool Start() override {
    skipped_ = sample_.data.injectionVolume <= 0;
    if (skipped_) return true;
    const int started =
        control().StartMethod(MethodName(sample_), sample_.data.vial, sample_.data.injectionVolume);
    if (!started) return Failed();
    // A failed validation answers 1 and latches its error, which a poll shows.
    Failed();
    return ErrorText().empty();
  }

  DeviceReading Poll() override {
    CInletSystemStatus status;
    control().ReadStatus(status);
    DeviceReading reading;
    reading.error = status.GetError() != 0;
    reading.errorText = status.GetErrorInfo();
    const std::string text = status.GetStatusInfo();
    reading.running = Trimmed(text) == "Running";
    if (reading.error)
      reading.state = "Error";
    else if (status.GetNotReady() != 0)
      reading.state = status.GetNotReadyInfo();
    else
      reading.state = text;
    reading.hasRun = skipped_;
    reading.fields = {{"vial", sample_.data.vial},
                      {"volume", platform::StrFormat("%g uL", sample_.data.injectionVolume)}};
    // Before the others start, readback points in the sample's file are the autosampler's: they
    // show that its injection ran, even one too short for a poll to see it running.
    if (rawTap())
      for (const LatestValue& value : rawTap()->Latest(sample_.data.rawFile))
        reading.hasRun =
            reading.hasRun || (value.kind == platform::RawHandleKind::kReadback && value.count > 0);
    return reading;
  }

  bool Stop(bool /*completed*/) override { return control().StopMethod() || Failed(); }

  void WriteExpRecord(CGenericExpRecord& record, const Sample& sample) override {
    std::string hplcMethod = sample.data.hplcMethod;
    control().WriteExpRecord(record, MethodName(sample), hplcMethod, eRunType1);
  }

  bool OwnsChannel(const RawChannel&) const override { return false; }
  bool OpensReadback(const Sample& sample) const override {
    return sample.data.injectionVolume > 0;
  }

 private:
  Sample sample_;
  bool skipped_ = false;  // the current sample is run without an injection
};

}  // namespace

std::unique_ptr<Device> MakeAutosamplerDevice(const Instrument& instrument) {
  return std::make_unique<AutosamplerDevice>(instrument);
}

}  // namespace inlet_run
