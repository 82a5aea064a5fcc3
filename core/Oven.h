#pragma once
// The column oven as the host drives it. No control of this library implements it; it exists so
// the host's interface is complete. The order of the virtual operations (numbered below) is part
// of that interface: never reorder, insert or remove one.

#include <string>

#include "core/DeviceTypes.h"
#include "core/InletSystemStatus.h"
#include "platform/Types.h"
#include "platform/framework/Wnd.h"

class COven : public CWnd {
 public:
  COven();
  ~COven() override;

  /* 1 */ virtual int InitialiseComms();
  /* 2 */ virtual int Initialise();
  /* 3 */ virtual int GenericOp(DWORD code, LONG parameter);
  /* 4 */ virtual int ReadStatus(CInletSystemStatus& status) = 0;
  /* 5 */ virtual int SwitchOven(Switch value) = 0;
  /* 6 */ virtual int LoadMethod(const std::string& name) = 0;
  /* 7 */ virtual int StartMethod() = 0;
  /* 8 */ virtual int StartMethod(const std::string& name) = 0;
  /* 9 */ virtual int StopMethod() = 0;
  /* 10 */ virtual int CloseDownComms();
  /* 11 */ virtual int WriteExpRecord(CGenericExpRecord& record, const std::string& name);
  /* 12 */ virtual int OvenOn() = 0;
  /* 13 */ virtual int MethodRunning() = 0;
  /* 14 */ virtual int PostRunning() = 0;
  /* 15 */ virtual int NotReady(std::string& text) = 0;
  /* 16 */ virtual int Error(std::string& text) = 0;
};
