#pragma once
// What every device does alike around its plug-in control: bring it up as the host does at
// start-up, take its latched error after a failed call, release it at the end, and find the
// sample's method file by the instrument's extension.

#include <memory>
#include <string>

#include "core/InletSystemStatus.h"
#include "platform/host/InletMessages.h"
#include "tools/host/Device.h"

class CInletRawDataManager;

namespace inlet_run {

template <class Control>
class ControlDevice : public Device {
 public:
  using Device::Device;
  ~ControlDevice() override { ControlDevice::Disconnect(); }

  bool CheckSample(const Sample& sample, std::string* problem) override {
    return CheckMethodFile(instrument(), sample, problem);
  }

  std::string MethodFile(const Sample& sample) const override {
    return MethodFileFor(instrument(), sample);
  }

  // Releases the instrument, closes communications and destroys the control.
  void Disconnect() final {
    if (!control_) return;
    control_->GenericOp(WM_ZEPHANE_RELEASE_EXCLUSIVE, 0);
    control_->CloseDownComms();
    control_.reset();
  }

 protected:
  // Communications, initialisation, exclusive control of the instrument, the raw-data manager.
  bool StartUp(std::unique_ptr<Control> control, CInletRawDataManager& manager) {
    control_ = std::move(control);
    if (!control_->InitialiseComms() || !control_->Initialise()) return Failed();
    control_->GenericOp(WM_ZEPHANE_REQUEST_EXCLUSIVE, 0);
    // A GC writes no raw data of its own.
    (void)manager;
    if constexpr (requires { control_->InitialiseRawDataManager(&manager); })
      control_->InitialiseRawDataManager(&manager);
    return true;
  }

  // Takes the control's latched error text, which a status poll reports; false.
  bool Failed() {
    SetErrorText("");
    if (control_) {
      CInletSystemStatus status;
      control_->ReadStatus(status);
      if (status.GetError() != 0) SetErrorText(status.GetErrorInfo());
    }
    return false;
  }

  std::string MethodName(const Sample& sample) const { return MethodNameFor(instrument(), sample); }

  Control& control() { return *control_; }

 private:
  std::unique_ptr<Control> control_;
};

}  // namespace inlet_run
