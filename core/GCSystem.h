#pragma once
// The gas chromatograph as the host drives it. The host holds a GC only through this class, so
// the order of the virtual operations (numbered below) is part of the host's interface: never
// reorder, insert or remove one. Operations without a body must be supplied by the control; the
// others are the answers of a GC that does not support them.

#include <string>

#include "core/DeviceTypes.h"
#include "core/InletSystemStatus.h"
#include "platform/Types.h"
#include "platform/framework/Wnd.h"

class CGCSystem : public CWnd {
 public:
  CGCSystem();
  ~CGCSystem() override;

  /* 1 */ virtual int InitialiseComms();
  /* 2 */ virtual int Initialise();
  /* 3 */ virtual int GenericOp(DWORD code, LONG parameter);
  /* 4 */ virtual int ReadStatus(CInletSystemStatus& status) = 0;
  /* 5 */ virtual int SwitchGC(Switch value) = 0;
  /* 6 */ virtual int LoadMethod(const std::string& name) = 0;
  /* 7 */ virtual int StartMethod() = 0;
  /* 8 */ virtual int StartMethod(const std::string& name) = 0;
  /* 9 */ virtual int StopMethod() = 0;
  /* 10 */ virtual int CloseDownComms();
  /* 11 */ virtual int GetMethodLength(const std::string& name, float& length) = 0;
  /* 12 */ virtual int WriteExpRecord(CGenericExpRecord& record, const std::string& name);
  /* 13 */ virtual int GCOn() = 0;
  /* 14 */ virtual int MethodRunning() = 0;
  /* 15 */ virtual int PostRunning() = 0;
  /* 16 */ virtual int NotReady(std::string& text) = 0;
  /* 17 */ virtual int Error(std::string& text) = 0;

  void SetUserInterfaceWindow(HWND window) { userInterfaceWindow_ = window; }
  HWND GetUserInterfaceWindow() const { return userInterfaceWindow_; }

 private:
  HWND userInterfaceWindow_ = nullptr;  // the host's; never used here
};
