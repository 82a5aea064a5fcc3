#pragma once
// The autosampler as the host drives it. The host holds an autosampler only through this class,
// so the order of the virtual operations (numbered below) is part of the host's interface: never
// reorder, insert or remove one. Operations without a body must be supplied by the control; the
// others are the answers of an autosampler that does not support them.

#include <string>

#include "core/DeviceTypes.h"
#include "core/InletSystemStatus.h"
#include "platform/Types.h"
#include "platform/framework/Wnd.h"

class CAutoSampler : public CWnd {
 public:
  // What the host asks one injection to do.
  struct StartMethodParams {
    std::string position;  // sample position text
    float volume = 0.0f;   // injection volume
  };

  CAutoSampler();
  ~CAutoSampler() override;

  /* 1 */ virtual int InitialiseComms();
  /* 2 */ virtual int Initialise();
  /* 3 */ virtual int GenericOp(DWORD code, LONG parameter);
  /* 4 */ virtual int ReadStatus(CInletSystemStatus& status) = 0;
  // Forwards to LoadMethod(name): the extra text is not used.
  /* 5 */ virtual int LoadMethod(const std::string& name, const std::string& extra);
  /* 6 */ virtual int LoadMethod(const std::string& name) = 0;
  /* 7 */ virtual int StartMethod() = 0;
  /* 8 */ virtual int StartMethod(const std::string& name) = 0;
  /* 9 */ virtual int StartMethod(const std::string& name, const std::string& position,
                                  float volume);
  // Forwards to the three-argument form, so a control that overrides that one handles both.
  /* 10 */ virtual int StartMethod(const std::string& name, const StartMethodParams& params);
  /* 11 */ virtual int StopMethod() = 0;
  /* 12 */ virtual int SwitchWash(Switch value);
  /* 13 */ virtual int ResetInjector();
  /* 14 */ virtual int CloseDownComms();
  // Forwards to WriteExpRecord(record, name): the extra text and run type are not used.
  /* 15 */ virtual int WriteExpRecord(CGenericExpRecord& record, const std::string& name,
                                      std::string& extra, eRunType runType);
  /* 16 */ virtual int WriteExpRecord(CGenericExpRecord& record, const std::string& name);
  // Appends the injection-volume section of the run's report.
  /* 17 */ virtual void WriteInjectionVolume(CGenericExpRecord& record, float volume);
  /* 18 */ virtual int Inject();
  /* 19 */ virtual void InitialiseRawDataManager(CInletRawDataManager* manager);
  /* 20 */ virtual int Injecting() = 0;
  /* 21 */ virtual int WaitingToInject();
  /* 22 */ virtual int MethodRunning() = 0;
  /* 23 */ virtual int PostRunning() = 0;
  /* 24 */ virtual int NotReady(std::string& text) = 0;
  /* 25 */ virtual int Error(std::string& text) = 0;
  /* 26 */ virtual std::string& RunMessage();

  void SetUserInterfaceWindow(HWND window) { userInterfaceWindow_ = window; }
  HWND GetUserInterfaceWindow() const { return userInterfaceWindow_; }

 private:
  HWND userInterfaceWindow_ = nullptr;  // the host's; never used here
  std::string runMessage_;
};
