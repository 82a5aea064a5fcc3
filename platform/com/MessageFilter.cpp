/*
 * Keeps the message-filter settings in a thread-local copy, so a setter changes them for the
 * calling thread only.
 */
#include "platform/com/MessageFilter.h"

namespace platform {
namespace {
thread_local MessageFilterSettings t_filter;
}

void SetMessagePendingDelay(DWORD ms) {
  t_filter.messagePendingDelayMs = ms;
}
void SetRetryReply(DWORD ms) {
  t_filter.retryReplyMs = ms;
}
MessageFilterSettings CurrentMessageFilter() {
  return t_filter;
}

}  // namespace platform
