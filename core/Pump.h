#pragma once
// The LC pump as the host drives it. The host holds a pump only through this class, so the order
// of the virtual operations (numbered below) is part of the host's interface: never reorder,
// insert or remove one. Operations without a body must be supplied by the control; the others
// are the answers of a pump that does not support them.

#include <cstdint>
#include <string>

#include "core/DeviceTypes.h"
#include "core/InletSystemStatus.h"
#include "platform/Types.h"
#include "platform/framework/Wnd.h"

class CPump : public CWnd {
 public:
  CPump();
  ~CPump() override;

  /* 1 */ virtual int InitialiseComms();
  /* 2 */ virtual int Initialise();
  /* 3 */ virtual int GenericOp(DWORD code, LONG parameter);
  /* 4 */ virtual int ReadStatus(CInletSystemStatus& status) = 0;
  /* 5 */ virtual int SwitchPump(Switch value) = 0;
  /* 6 */ virtual int LoadMethod(const std::string& name, const std::string& extra);
  /* 7 */ virtual int LoadMethod(const std::string& name);
  /* 8 */ virtual int StartMethod() = 0;
  /* 9 */ virtual int StartMethod(const std::string& name) = 0;
  /* 10 */ virtual int StopMethod() = 0;
  /* 11 */ virtual int SendRemoteStart();
  /* 12 */ virtual int CloseDownComms();
  /* 13 */ virtual int GetMethodLength(const std::string& name, float& length) = 0;
  /* 14 */ virtual int WriteExpRecord(CGenericExpRecord& record, const std::string& name,
                                      std::string extra, eRunType runType);
  /* 15 */ virtual int WriteExpRecord(CGenericExpRecord& record, const std::string& name);
  /* 16 */ virtual void InitialiseRawDataManager(CInletRawDataManager* manager);
  // Replaces out with the solvent-monitor XML of this pump (name) for the flow and composition
  // in status. Always succeeds.
  /* 17 */ virtual bool FormatSolventMonitorUpdate(CInletSystemStatus& status, std::string& out,
                                                   const std::string& name);
  /* 18 */ virtual int PumpOn() = 0;
  /* 19 */ virtual int MethodRunning() = 0;
  /* 20 */ virtual int PostRunning() = 0;
  /* 21 */ virtual int NotReady(std::string& text) = 0;
  /* 22 */ virtual int Error(std::string& text) = 0;
  /* 23 */ virtual std::int32_t& PumpStopOnExit();

  void SetUserInterfaceWindow(HWND window) { userInterfaceWindow_ = window; }
  HWND GetUserInterfaceWindow() const { return userInterfaceWindow_; }

 private:
  HWND userInterfaceWindow_ = nullptr;  // the host's; never used here
  std::int32_t stopOnExit_;
};
