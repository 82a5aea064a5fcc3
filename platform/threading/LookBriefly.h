#pragma once
// A thread about to sleep may first look for work on its way for a few microseconds: work that
// comes within that time spares the other side a wake-up, while an idle thread pays only the
// look. It pauses between looks and never yields, so it never holds a core for longer.

#include <chrono>

namespace platform {

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Calls `ready()` now and then every few dozen pauses, for at most `period`; true as soon as it
// holds. Each look reads a cache line the other side is about to write: looking at every turn
// would make each of its writes a cache miss.
template <class Ready>
bool LookBriefly(Ready ready, std::chrono::nanoseconds period) {
  constexpr int kPausesBetweenLooks = 32;
  if (ready()) return true;
  const auto until = std::chrono::steady_clock::now() + period;
  do {
    for (int i = 0; i < kPausesBetweenLooks; ++i) CpuPause();
    if (ready()) return true;
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

}  // namespace platform
