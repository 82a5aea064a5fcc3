#pragma once
// The sample the host is acquiring, for a simulated instrument that injects with no autosampler
// to say what it drew: the LC pump's trigger stands in for a hand injection of it, and the GC's
// own inlet injects it. Only the current entry of the host's sample list is read: a copy of the
// whole list would cost every run as much as the list is long.

#include <cstdint>

#include "sim/InjectionMarks.h"

namespace inlet_sim {

// The host's current sample (vial and injection volume) going in at `clockMs`; an empty vial and
// 0 when the host acquires none, or when it cannot be read. Never throws.
DrawnSample HostSampleAt(std::int64_t clockMs) noexcept;

}  // namespace inlet_sim
