/*
 * Answers the detector's start-up and close-down calls with 1 and does nothing else.
 */
#include "core/UVDetector.h"

CUVDetector::CUVDetector() = default;

CUVDetector::~CUVDetector() = default;

int CUVDetector::InitialiseComms() {
  return 1;
}

int CUVDetector::Initialise() {
  return 1;
}

int CUVDetector::CloseDownComms() {
  return 1;
}
