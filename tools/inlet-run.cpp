// The host driver: builds device controls from a workstation configuration and runs sample lists
// through them the way the acquisition host does.

#include "tools/host/Driver.h"
#include "tools/live/LiveRun.h"

int main(int argc, char** argv) {
  return inlet_run::Main(argc, argv, inlet_live::LiveRun::Make);
}
