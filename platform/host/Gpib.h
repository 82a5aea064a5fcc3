#pragma once
// The IEEE-488 (GPIB) bus controller library. Instruments on that bus are driven by their
// components; a control only opens the bus for them with the instrument code and board address
// and gives it back at close-down. What it was given is kept for whoever drives the host.

#include <string>
#include <vector>

class CIEEEControl {
 public:
  void InitialiseComms(int instrumentCode, int boardAddress);
  int InstrumentCode() const { return m_instrumentCode; }
  int BoardAddress() const { return m_boardAddress; }
  bool Initialised() const { return m_initialised; }

 private:
  int m_instrumentCode = 0;
  int m_boardAddress = 0;
  bool m_initialised = false;
};

// Never null. Each call hands out a controller of its own.
CIEEEControl* Get488IEEEComms();
// Gives the controller back; null and unknown pointers are ignored.
void Release488IEEEComms(CIEEEControl* control);

namespace platform {

// One line per library call, e.g. "Get488IEEEComms", "InitialiseComms 2 14",
// "Release488IEEEComms".
std::vector<std::string> GpibCallLog();
void ClearGpibCallLog();
// Controllers handed out and not given back.
int GpibControllersOutstanding();

}  // namespace platform
