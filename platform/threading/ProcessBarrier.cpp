/*
 * Wraps the Linux membarrier system call: the first use registers the process, and each barrier
 * then depends on that stored answer.
 */
#include "platform/threading/ProcessBarrier.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

long Membarrier(int command) {
  return ::syscall(__NR_membarrier, command, 0u, 0);
}

bool Register() {
  const long commands = Membarrier(MEMBARRIER_CMD_QUERY);
  if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
  // The kernel refuses the private expedited command until the process has registered for it.
  return Membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

}  // namespace

bool ProcessBarrierAvailable() {
  static const bool available = Register();
  return available;
}

bool ProcessBarrier() {
  return ProcessBarrierAvailable() && Membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0;
}

}  // namespace platform
