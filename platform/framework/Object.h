#pragma once
// Root of the host framework's class hierarchy. The host's exported records and devices derive
// from it; it carries no state, only the virtual destructor that lets the host delete any of them
// through a base pointer.

class CObject {
 public:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
  virtual ~CObject() = default;
};
