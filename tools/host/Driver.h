#pragma once
// inlet-run: runs a sample list on the instruments of a workstation the way the acquisition
// host does, and writes what happened into an output folder.

#include <memory>
#include <string>

namespace inlet_run {

class Interrupt;
class RunObserver;
struct Options;

// What the program adds to a run from outside the engine (the live view of --serve): made once
// the options are read, it watches the run through its observer and has the last word after it.
class RunAddOn {
 public:
  virtual ~RunAddOn() = default;
  virtual RunObserver* observer() = 0;
  // After the run, before the program ends.
  virtual void Finish() = 0;
};

// Makes the add-on the options ask for (*addOn stays null when they ask for none); false with
// the reason when it cannot be made. A stop it asks for goes through `interrupt`.
using RunAddOnMaker = bool (*)(const Options& options, Interrupt& interrupt,
                               std::unique_ptr<RunAddOn>* addOn, std::string* error);

// The whole program; returns the exit status (0 every sample ran without error, 1 an error,
// 2 bad arguments).
int Main(int argc, char** argv, RunAddOnMaker makeAddOn = nullptr);

}  // namespace inlet_run
