#pragma once
// The host framework's window class. Devices derive from it because the host's interfaces were
// built that way, but no window is ever created and no message is ever routed, so it adds
// nothing to CObject. A device is an identity, not a value: it cannot be copied.

#include "platform/framework/Object.h"

class CWnd : public CObject {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  ~CWnd() override = default;
};
