/*
 * Provides fallback bodies so that a control overrides just what it supports. The acquisition
 * steps mostly answer 1 without doing anything, while starting a new acquisition, Balance and
 * ReadBufferReady answer 0.
 */
#include "core/Detector.h"

CDetector::CDetector() = default;

CDetector::~CDetector() = default;

int CDetector::GenericOp(DWORD /*code*/, LONG /*parameter*/) {
  return 1;
}

int CDetector::LoadMethod(const std::string& name, const std::string& /*extra*/) {
  return LoadMethod(name);
}

int CDetector::FinishMethod() {
  // StopMethod has no body in this class, so the virtual call lands in the control's own version.
  return StopMethod();
}

int CDetector::Balance() {
  return 0;
}

void CDetector::InitialiseRawDataManager(CInletRawDataManager* /*manager*/) {}

int CDetector::EndDataAcquisition() {
  return 1;
}

int CDetector::InitialiseNewDataAcquisition(const std::string& /*rawFileName*/,
                                            const std::string& /*text*/) {
  return 0;
}

int CDetector::PreStartDataAcquisition() {
  return 1;
}

int CDetector::ReadData() {
  return 1;
}

int CDetector::TerminateDataAcquisition() {
  return 1;
}

int CDetector::ResetDataAcquisition() {
  return 1;
}

int CDetector::ReadBufferReady() {
  return 0;
}

int CDetector::WriteExpRecord(CGenericExpRecord& record, const std::string& name,
                              std::string& /*extra*/, eRunType /*runType*/) {
  // Reaches a control's override of the shorter form, or the 0 below.
  return WriteExpRecord(record, name);
}

int CDetector::WriteExpRecord(CGenericExpRecord& /*record*/, const std::string& /*name*/) {
  return 0;
}
