#include "tools/host/AutosamplerDevice.h"

#include <string_view>

#include "autosampler/CorvanGenAutosamplerPlugInCtrl.h"
#include "core/InletSystemStatus.h"
#include "platform/host/BedLayout.h"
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

// The host's bed as the control reads it before each injection: empty when it reads, else why
// not (naming the file).
std::string BedProblem() {
  CRackControl rack;
  return rack.OpenCurrentBed() ? std::string() : rack.Problem();
}

class AutosamplerDevice final : public ControlDevice<CCorvanGenAutosamplerPlugInCtrl> {
 public:
  explicit AutosamplerDevice(const Instrument& instrument) : ControlDevice(instrument) {}

  // A bed that cannot be read is described to the sampler as one without plates, on which no
  // vial is found: every injection would be refused.
  bool CheckSample(const Sample& sample, std::string* problem) override {
    if (!ControlDevice::CheckSample(sample, problem)) return false;
    if (sample.data.injectionVolume <= 0) return true;
    if (!bedChecked_) {
      bedProblem_ = BedProblem();
      bedChecked_ = true;
    }
    if (bedProblem_.empty()) return true;
    *problem = instrument().label + ": the bed layout cannot be read, so vial " + sample.data.vial +
               " cannot be found on it: " + bedProblem_;
    return false;
  }

  bool ValidatesSamples() const override { return true; }

  // The control's own check of the vial and volume against the bed, as StartMethod makes it
  // before it draws the sample; nothing is drawn or injected.
  bool ValidateSample(const Sample& sample, std::string* problem) override {
    if (sample.data.injectionVolume <= 0) return true;
    CAutoSampler::StartMethodParams params;
    params.position = sample.data.vial;
    params.volume = sample.data.injectionVolume;
    if (control().ValidateSampleParameters(platform::ToUtf16(sample.data.vial), params) == 1)
      return true;
    ExplainRefusal(sample);
    *problem = instrument().label + " ValidateSampleParameters: " + ErrorText();
    return false;
  }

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
    if (!started) {
      ExplainRefusal(sample_);
      return false;
    }
    // A failed validation answers 1 and latches its error, which a poll shows.
    Failed();
    if (ErrorText().empty()) return true;
    ExplainRefusal(sample_);
    return false;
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
  // After a refused sample: the control's latched text, with what the sampler was asked and why
  // it refused beside it: the entries of its error list (which the control reads onto its error
  // text) and the bed it was told of.
  void ExplainRefusal(const Sample& sample) {
    Failed();
    const std::string controlText = ErrorText();
    if (controlText.empty()) return;
    // Reading the error list also hands its entries to the host as the instrument's messages.
    (void)control().GetAlarm();
    Failed();
    std::string list = ErrorText().starts_with(controlText) ? ErrorText().substr(controlText.size())
                                                            : std::string();
    std::string entries;
    for (std::size_t start = 0; start < list.size();) {
      std::size_t end = list.find('\n', start);
      if (end == std::string::npos) end = list.size();
      const std::string entry = Trimmed(std::string_view(list).substr(start, end - start));
      if (!entry.empty()) entries += (entries.empty() ? "\"" : "; \"") + entry + "\"";
      start = end + 1;
    }
    const std::string bedFile = platform::host::BedLayoutFilePath();
    const std::string bedProblem = BedProblem();
    std::string cause = "vial " + sample.data.vial + ", " +
                        platform::StrFormat("%g uL", sample.data.injectionVolume) + ", bed " +
                        (bedFile.empty() ? std::string("file not configured") : bedFile);
    if (!bedProblem.empty())
      cause +=
          " (it could not be read, so the sampler was told a bed without plates: " + bedProblem +
          ")";
    cause += entries.empty() ? "; the sampler's error list holds nothing"
                             : "; the sampler's error list: " + entries;
    SetErrorText(TrimmedEnd(controlText) + " [" + cause + "]");
  }

  static std::string TrimmedEnd(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    return text;
  }

  Sample sample_;
  bool bedChecked_ = false;
  std::string bedProblem_;  // why the bed could not be read when checked; empty when it could
  bool skipped_ = false;    // the current sample is run without an injection
};

}  // namespace

std::unique_ptr<Device> MakeAutosamplerDevice(const Instrument& instrument) {
  return std::make_unique<AutosamplerDevice>(instrument);
}

}  // namespace inlet_run
