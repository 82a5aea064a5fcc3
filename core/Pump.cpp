/*
 * Supplies the default answers of a pump and builds the solvent monitor's XML. The defaults ignore
 * their arguments and return a constant, so a control overrides just what it supports.
 * FormatSolventMonitorUpdate works from the status passed in and keeps nothing; the one value this
 * code holds is the stop-on-exit setting.
 */
#include "core/Pump.h"

#include <utility>

#include "platform/text/Text.h"

CPump::CPump() : stopOnExit_(0) {}

CPump::~CPump() = default;

int CPump::InitialiseComms() {
  return 1;
}

int CPump::Initialise() {
  return 1;
}

int CPump::GenericOp(DWORD /*code*/, LONG /*parameter*/) {
  return 1;
}

int CPump::LoadMethod(const std::string& /*name*/, const std::string& /*extra*/) {
  return 1;
}

int CPump::LoadMethod(const std::string& /*name*/) {
  return 1;
}

// Unlike the other communication defaults this answers 0, as do both WriteExpRecord forms.
int CPump::SendRemoteStart() {
  return 0;
}

int CPump::CloseDownComms() {
  return 1;
}

int CPump::WriteExpRecord(CGenericExpRecord& /*record*/, const std::string& /*name*/,
                          std::string /*extra*/, eRunType /*runType*/) {
  return 0;
}

int CPump::WriteExpRecord(CGenericExpRecord& /*record*/, const std::string& /*name*/) {
  return 0;
}

void CPump::InitialiseRawDataManager(CInletRawDataManager* /*manager*/) {}

bool CPump::FormatSolventMonitorUpdate(CInletSystemStatus& status, std::string& out,
                                       const std::string& name) {
  // Each input's composition is written with its sign inverted, as the solvent monitor reads it.
  std::string text = "<solventMonitorModel><pump>";
  text += platform::StrFormat("<name>%s</name>", name.c_str());
  text += platform::StrFormat("<flowRate>%f</flowRate>", static_cast<double>(status.GetFlow()));
  const struct {
    const char* name;
    float percent;
  } inputs[] = {{"A", status.GetPercentA()},
                {"B", status.GetPercentB()},
                {"C", status.GetPercentC()},
                {"D", status.GetPercentD()}};
  for (const auto& input : inputs) {
    text += "<connectionPoint>";
    text += platform::StrFormat("<name>%s</name>", input.name);
    text += "<type>Input</type>";
    // 60 percent is written as -60.000000, and an unused input at 0 as -0.000000, because the sign
    // of a floating-point zero is inverted too.
    text +=
        platform::StrFormat("<composition>%f</composition>", -static_cast<double>(input.percent));
    text += "</connectionPoint>";
  }
  text +=
      "<connectionPoint><name>Output</name><type>Output</type><composition>100</composition>"
      "</connectionPoint>";
  text += "</pump></solventMonitorModel>";
  // The result is assigned last, so out is untouched until the whole text has been built.
  out = std::move(text);
  return true;
}

// Hands out the member itself, so the caller can change the setting through the reference, which
// is valid only while the pump exists.
std::int32_t& CPump::PumpStopOnExit() {
  return stopOnExit_;
}
