/*
 * Supplies the default answers of an autosampler, which a control overrides where its device can
 * do more. Most bodies touch no device and return a fixed 1 or 0; the longer overloads drop or
 * unpack their extra arguments and pass the call on to a shorter or plainer form.
 */
#include "core/AutoSampler.h"

#include "platform/host/GenericExpRecord.h"
#include "platform/host/InletUtilities.h"
#include "platform/text/Text.h"

namespace {

// The vial numbers the host accepts once an autosampler exists.
constexpr int kFirstVial = 1;
constexpr int kLastVial = 10000;

}  // namespace

// Building any autosampler sets the host's vial range, and the destructor does not put the old one
// back.
CAutoSampler::CAutoSampler() {
  platform::host::SetVialRange(kFirstVial, kLastVial);
}

CAutoSampler::~CAutoSampler() = default;

int CAutoSampler::InitialiseComms() {
  return 1;
}

int CAutoSampler::Initialise() {
  return 1;
}

int CAutoSampler::GenericOp(DWORD /*code*/, LONG /*parameter*/) {
  return 1;
}

int CAutoSampler::LoadMethod(const std::string& name, const std::string& /*extra*/) {
  return LoadMethod(name);
}

int CAutoSampler::StartMethod(const std::string& /*name*/, const std::string& /*position*/,
                              float /*volume*/) {
  return 0;
}

// The call is virtual, so a control's own three-argument override receives the position and
// volume; without one the result is 0.
int CAutoSampler::StartMethod(const std::string& name, const StartMethodParams& params) {
  return StartMethod(name, params.position, params.volume);
}

int CAutoSampler::SwitchWash(Switch /*value*/) {
  return 0;
}

int CAutoSampler::ResetInjector() {
  return 0;
}

int CAutoSampler::CloseDownComms() {
  return 1;
}

int CAutoSampler::WriteExpRecord(CGenericExpRecord& record, const std::string& name,
                                 std::string& /*extra*/, eRunType /*runType*/) {
  return WriteExpRecord(record, name);
}

int CAutoSampler::WriteExpRecord(CGenericExpRecord& /*record*/, const std::string& /*name*/) {
  return 0;
}

// Two decimals are kept: 2.5 prints as 2.50.
void CAutoSampler::WriteInjectionVolume(CGenericExpRecord& record, float volume) {
  record.AppendText("\n");
  record.AppendText("Sample Run Injection Parameter\n\n");
  record.AppendText(
      platform::StrFormat("Injection Volume (ul)   -   %.2f\n", static_cast<double>(volume))
          .c_str());
}

int CAutoSampler::Inject() {
  return 1;
}

void CAutoSampler::InitialiseRawDataManager(CInletRawDataManager* /*manager*/) {}

int CAutoSampler::WaitingToInject() {
  return 1;
}

// Returns the member itself, so callers can change the text through the reference.
std::string& CAutoSampler::RunMessage() {
  return runMessage_;
}
