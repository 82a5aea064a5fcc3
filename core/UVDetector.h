#pragma once
// The UV detector: a CDetector that answers the communication operations itself. Overriding keeps
// the slots of CDetector (numbers below), so the host's interface order is unchanged.

#include "core/Detector.h"

class CUVDetector : public CDetector {
 public:
  CUVDetector();
  ~CUVDetector() override;

  /* 1 */ int InitialiseComms() override;
  /* 2 */ int Initialise() override;
  /* 13 */ int CloseDownComms() override;

  // The UV detector's own window handle, separate from the one of CDetector.
  void SetUserInterfaceWindow(HWND window) { userInterfaceWindow_ = window; }
  HWND GetUserInterfaceWindow() const { return userInterfaceWindow_; }

 private:
  HWND userInterfaceWindow_ = nullptr;  // the host's; never used here
};
