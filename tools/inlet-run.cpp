// The host driver: builds device controls from a workstation configuration and runs sample lists
// through them the way the acquisition host does.

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("usage: inlet-run\n");
      return 0;
    }
  }
  std::printf(
      "inlet-run: host driver of the inlet device-control library\n"
      "device classes: pump, autosampler, UV detector, PDA detector, oven, GC system\n"
      "controls available: none yet (the pump control comes next)\n");
  return 0;
}
