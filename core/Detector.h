#pragma once
// The LC detector as the host drives it; CUVDetector and CPDADetector refine it. The host holds a
// detector only through these classes, so the order of the virtual operations (numbered below)
// is part of the host's interface: never reorder, insert or remove one. Operations without a body
// must be supplied by the control; the others are the answers of a detector that does not
// support them.

#include <cstdint>
#include <string>

#include "core/DeviceTypes.h"
#include "core/InletSystemStatus.h"
#include "platform/Types.h"
#include "platform/framework/Wnd.h"

class CDetector : public CWnd {
 public:
  CDetector();
  ~CDetector() override;

  /* 1 */ virtual int InitialiseComms() = 0;
  /* 2 */ virtual int Initialise() = 0;
  /* 3 */ virtual int GenericOp(DWORD code, LONG parameter);
  /* 4 */ virtual int ReadStatus(CInletSystemStatus& status) = 0;
  /* 5 */ virtual int SwitchLamp(Switch value) = 0;
  // Forwards to LoadMethod(name): the extra text is not used.
  /* 6 */ virtual int LoadMethod(const std::string& name, const std::string& extra);
  /* 7 */ virtual int LoadMethod(const std::string& name) = 0;
  /* 8 */ virtual int StartMethod() = 0;
  /* 9 */ virtual int StartMethod(const std::string& name) = 0;
  /* 10 */ virtual int StopMethod() = 0;
  // Ends the run as StopMethod does.
  /* 11 */ virtual int FinishMethod();
  /* 12 */ virtual int Balance();
  /* 13 */ virtual int CloseDownComms() = 0;
  /* 14 */ virtual void InitialiseRawDataManager(CInletRawDataManager* manager);
  /* 15 */ virtual int EndDataAcquisition();
  /* 16 */ virtual int InitialiseNewDataAcquisition(const std::string& rawFileName,
                                                    const std::string& text);
  /* 17 */ virtual int PreStartDataAcquisition();
  /* 18 */ virtual int ReadData();
  /* 19 */ virtual int TerminateDataAcquisition();
  /* 20 */ virtual int ResetDataAcquisition();
  /* 21 */ virtual int ReadBufferReady();
  // Forwards to WriteExpRecord(record, name): the extra text and run type are not used.
  /* 22 */ virtual int WriteExpRecord(CGenericExpRecord& record, const std::string& name,
                                      std::string& extra, eRunType runType);
  /* 23 */ virtual int WriteExpRecord(CGenericExpRecord& record, const std::string& name);
  /* 24 */ virtual int LampOn() = 0;
  /* 25 */ virtual int MethodRunning() = 0;
  /* 26 */ virtual int PostRunning() = 0;
  /* 27 */ virtual int NotReady(std::string& text) = 0;
  /* 28 */ virtual int Error(std::string& text) = 0;

  void SetDetectorNumber(std::int32_t number) { detectorNumber_ = number; }
  std::int32_t GetDetectorNumber() const { return detectorNumber_; }
  void SetUserInterfaceWindow(HWND window) { userInterfaceWindow_ = window; }
  HWND GetUserInterfaceWindow() const { return userInterfaceWindow_; }

 private:
  std::int32_t detectorNumber_ = 0;
  HWND userInterfaceWindow_ = nullptr;  // the host's; never used here
};
