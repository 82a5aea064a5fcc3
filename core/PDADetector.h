#pragma once
// The photodiode-array detector: a CDetector that answers the communication operations itself
// and leaves the acquisition set-up, termination and reset to the control. Overriding keeps the
// slots of CDetector (numbers below), so the host's interface order is unchanged.

#include "core/Detector.h"

class CPDADetector : public CDetector {
 public:
  CPDADetector();
  ~CPDADetector() override;

  /* 1 */ int InitialiseComms() override;
  /* 2 */ int Initialise() override;
  /* 13 */ int CloseDownComms() override;
  /* 16 */ int InitialiseNewDataAcquisition(const std::string& rawFileName,
                                            const std::string& text) override = 0;
  /* 19 */ int TerminateDataAcquisition() override = 0;
  /* 20 */ int ResetDataAcquisition() override = 0;

  // The PDA detector's own window handle, separate from the one of CDetector.
  void SetUserInterfaceWindow(HWND window) { userInterfaceWindow_ = window; }
  HWND GetUserInterfaceWindow() const { return userInterfaceWindow_; }

 private:
  HWND userInterfaceWindow_ = nullptr;  // the host's; never used here
};
