#pragma once
// The calling thread's message-filter settings: how long an outgoing call may wait with messages
// pending before the user is told, and after how long a rejected call is retried. Calls here are
// in-process, so the settings only travel with the thread for whoever asks.

#include "platform/Types.h"

namespace platform {

struct MessageFilterSettings {
  DWORD messagePendingDelayMs = 5000;
  DWORD retryReplyMs = 0;
};

void SetMessagePendingDelay(DWORD ms);
void SetRetryReply(DWORD ms);
MessageFilterSettings CurrentMessageFilter();

}  // namespace platform
