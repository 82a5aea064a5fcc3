#include "tools/host/GcDevice.h"

#include <algorithm>
#include <string_view>

#include "core/InletSystemStatus.h"
#include "gc/CorvanGenGCPlugInCtrl.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/InletMessages.h"
#include "platform/text/Text.h"
#include "tools/host/ControlDevice.h"
#include "tools/host/InletEditor.h"

namespace inlet_run {
namespace {

// A GC control serves one inlet; the number is not used.
constexpr LONG kInletNumber = 1;

class GcDevice final : public ControlDevice<CGCSystem> {
 public:
  explicit GcDevice(const Instrument& instrument) : ControlDevice(instrument) {}

  // As the host at start-up: the GC is switched on once, and every sample then waits until it
  // is ready.
  bool Connect(CInletRawDataManager& manager) override {
    if (!StartUp(std::make_unique<CCorvanGenGCPlugInCtrl>(kInletNumber, instrument().key), manager))
      return false;
    return control().SwitchGC(On) || Failed();
  }

  bool Load(const Sample& sample) override {
    length_ = 0;
    runTime_ = 0;
    return control().LoadMethod(MethodName(sample)) || Failed();
  }

  // The run time stored in the method file; 0 when it has none.
  float MethodLength(const Sample& sample) override {
    float length = 0;
    if (!control().GetMethodLength(MethodFile(sample), length) || !(length > 0)) length = 0;
    length_ = length;
    return length;
  }

  // The GC's own sampler injects when the run is triggered.
  bool InjectsSample() const override { return true; }
  bool WaitsUntilReady() const override { return true; }

  bool Start() override { return control().StartMethod() || Failed(); }

  DeviceReading Poll() override {
    InletEditor* editor = inletEditor();
    // What the window holds now came with an earlier poll.
    if (editor) (void)editor->Take();
    CInletSystemStatus status;
    control().ReadStatus(status);
    DeviceReading reading;
    reading.error = status.GetError() != 0;
    reading.errorText = status.GetErrorInfo();
    reading.running = control().MethodRunning() != 0;
    const bool notReady = status.GetNotReady() != 0;
    reading.ready = !reading.error && !notReady && !reading.running && control().GCOn() != 0;
    if (reading.error)
      reading.state = "Error";
    else if (notReady)
      reading.state = status.GetNotReadyInfo();
    else
      reading.state = Trimmed(status.GetStatusInfo());
    if (status.GetPostRunning() != 0 && !reading.error) reading.state += " (post run)";

    if (const std::optional<CGCSystemAddtionalStatus> record =
            editor ? editor->Take() : std::nullopt) {
      GcStatusReading gc;
      gc.ovenTemperature = status.GetTemperatureLeft();
      gc.frontPressure = record->GetPressure1();
      gc.backPressure = record->GetPressure2();
      gc.frontFlow = record->GetFlow1();
      gc.backFlow = record->GetFlow2();
      gc.runTimeRemaining = record->GetRunTime();
      gc.cryoTimeOut = record->GetCryoTO();
      gc.prepRun = record->GetPrepRun() != 0;
      gc.gcOn = record->GetGCOn() != 0;
      reading.gc = gc;
      // The GC counts its run down; how far it got is what the method's length leaves. After
      // the run it counts nothing, and the run got as far as the last poll saw.
      if (reading.running && length_ > 0)
        runTime_ = std::clamp(length_ - gc.runTimeRemaining, 0.0f, length_);
      if (gc.prepRun && !reading.error) reading.state += " (preparing the sample)";
      reading.fields = {
          {"oven", platform::StrFormat("%.1f C", gc.ovenTemperature)},
          {"remaining", platform::StrFormat("%.2f min", gc.runTimeRemaining)},
          {"front", platform::StrFormat("%.1f psi %.2f mL/min", gc.frontPressure, gc.frontFlow)},
      };
      // A GC with one column reports nothing for the back inlet.
      if (gc.backPressure != 0 || gc.backFlow != 0)
        reading.fields.push_back(
            {"back", platform::StrFormat("%.1f psi %.2f mL/min", gc.backPressure, gc.backFlow)});
      if (gc.cryoTimeOut > 0)
        reading.fields.push_back({"cryo", platform::StrFormat("%.1f min", gc.cryoTimeOut)});
    }
    reading.runTime = runTime_;
    return reading;
  }

  // A run that came to its end needs nothing more; an abort stops the GC, which gives up
  // exclusive control, so it is asked for again for the next sample.
  bool Stop(bool completed) override {
    if (completed) return true;
    const bool stopped = control().StopMethod() != 0;
    control().GenericOp(WM_ZEPHANE_REQUEST_EXCLUSIVE, 0);
    return stopped || Failed();
  }

  void WriteExpRecord(CGenericExpRecord& record, const Sample& sample) override {
    control().WriteExpRecord(record, MethodName(sample));
  }

  bool OwnsChannel(const RawChannel&) const override { return false; }

 private:
  static std::string Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
  }

  float length_ = 0;   // the current sample's method length, minutes
  float runTime_ = 0;  // how far its run got, minutes
};

}  // namespace

std::unique_ptr<Device> MakeGcDevice(const Instrument& instrument) {
  return std::make_unique<GcDevice>(instrument);
}

}  // namespace inlet_run
