/*
 * Supplies the defaults behind the non-pure operations: setup, GenericOp and shutdown answer 1,
 * while WriteExpRecord answers 0 without touching the record.
 */
#include "core/GCSystem.h"

CGCSystem::CGCSystem() = default;

CGCSystem::~CGCSystem() = default;

int CGCSystem::InitialiseComms() {
  return 1;
}

int CGCSystem::Initialise() {
  return 1;
}

int CGCSystem::GenericOp(DWORD /*code*/, LONG /*parameter*/) {
  return 1;
}

int CGCSystem::CloseDownComms() {
  return 1;
}

int CGCSystem::WriteExpRecord(CGenericExpRecord& /*record*/, const std::string& /*name*/) {
  return 0;
}
