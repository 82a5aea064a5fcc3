/*
 * Answers the detector's start-up and close-down calls with 1 and does nothing else.
 */
#include "core/PDADetector.h"

CPDADetector::CPDADetector() = default;

CPDADetector::~CPDADetector() = default;

int CPDADetector::InitialiseComms() {
  return 1;
}

int CPDADetector::Initialise() {
  return 1;
}

int CPDADetector::CloseDownComms() {
  return 1;
}
