/*
 * Gives the oven's optional operations fixed answers without touching any hardware: 1 throughout,
 * except 0 from WriteExpRecord, which writes nothing.
 */
#include "core/Oven.h"

COven::COven() = default;

COven::~COven() = default;

int COven::InitialiseComms() {
  return 1;
}

int COven::Initialise() {
  return 1;
}

int COven::GenericOp(DWORD /*code*/, LONG /*parameter*/) {
  return 1;
}

int COven::CloseDownComms() {
  return 1;
}

int COven::WriteExpRecord(CGenericExpRecord& /*record*/, const std::string& /*name*/) {
  return 0;
}
