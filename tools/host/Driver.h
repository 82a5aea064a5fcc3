#pragma once
// inlet-run: runs a sample list on the instruments of a workstation the way the acquisition
// host does, and writes what happened into an output folder.

namespace inlet_run {

// The whole program; returns the exit status (0 every sample ran without error, 1 an error,
// 2 bad arguments).
int Main(int argc, char** argv);

}  // namespace inlet_run
