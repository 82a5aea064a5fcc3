#include "tools/host/AutosamplerDevice.h"

#include <string_view>

#include "autosampler/CorvanGenAutosamplerPlugInCtrl.h"
#include "core/InletSystemStatus.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/InletMessages.h"
#include "platform/text/Text.h"

namespace inlet_run {
namespace {

std::string Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

class AutosamplerDevice final : public Device {
 public:
  explicit AutosamplerDevice(const Instrument& instrument) : Device(instrument) {}

  ~AutosamplerDevice() override { Disconnect(); }

  bool Connect(CInletRawDataManager& manager) override {
    control_ = std::make_unique<CCorvanGenAutosamplerPlugInCtrl>(instrument().key);
    if (!control_->InitialiseComms() || !control_->Initialise()) return Failed();
    control_->GenericOp(WM_ZEPHANE_REQUEST_EXCLUSIVE, 0);
    control_->InitialiseRawDataManager(&manager);
    return true;
  }

  bool CheckSample(const Sample& sample, std::string* problem) override {
    return CheckMethodFile(instrument(), sample, problem);
  }

  std::string MethodFile(const Sample& sample) const override {
    return MethodFileFor(instrument(), sample);
  }

  // A sample of volume 0 (a wash, a blank gradient) is run without the autosampler: nothing is
  // loaded or injected, and no readback channel opened.
  bool Load(const Sample& sample) override {
    sample_ = sample;
    if (sample.data.injectionVolume <= 0) return true;
    return control_->LoadMethod(MethodNameFor(instrument(), sample), sample.data.hplcMethod) ||
           Failed();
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
    const int started = control_->StartMethod(MethodNameFor(instrument(), sample_),
                                              sample_.data.vial, sample_.data.injectionVolume);
    // A failed validation answers 1 and latches its error, which the next poll shows.
    return (started && !Latched()) || Failed();
  }

  DeviceReading Poll() override {
    CInletSystemStatus status;
    control_->ReadStatus(status);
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

  bool Stop(bool /*completed*/) override { return control_->StopMethod() || Failed(); }

  void WriteExpRecord(CGenericExpRecord& record, const Sample& sample) override {
    std::string hplcMethod = sample.data.hplcMethod;
    control_->WriteExpRecord(record, MethodNameFor(instrument(), sample), hplcMethod, eRunType1);
  }

  void Disconnect() override {
    if (!control_) return;
    control_->GenericOp(WM_ZEPHANE_RELEASE_EXCLUSIVE, 0);
    control_->CloseDownComms();
    control_.reset();
  }

  bool OwnsChannel(const RawChannel&) const override { return false; }
  bool OpensReadback(const Sample& sample) const override {
    return sample.data.injectionVolume > 0;
  }

 private:
  bool Latched() {
    CInletSystemStatus status;
    control_->ReadStatus(status);
    if (status.GetError() == 0) return false;
    SetErrorText(status.GetErrorInfo());
    return true;
  }

  bool Failed() {
    SetErrorText("");
    if (control_) {
      CInletSystemStatus status;
      control_->ReadStatus(status);
      if (status.GetError() != 0) SetErrorText(status.GetErrorInfo());
    }
    return false;
  }

  Sample sample_;
  bool skipped_ = false;  // the current sample is run without an injection
  std::unique_ptr<CCorvanGenAutosamplerPlugInCtrl> control_;
};

}  // namespace

std::unique_ptr<Device> MakeAutosamplerDevice(const Instrument& instrument) {
  return std::make_unique<AutosamplerDevice>(instrument);
}

}  // namespace inlet_run
