/*
 * Holds one readback channel's settings and writes five of them as a line of text on request. The
 * text form depends on SetTextFormValues having run; until then TextForm empties its output and
 * returns 0. Copying and assigning carry those values and their flag along.
 */
#include "core/AnalogChannelDesc.h"

#include "platform/text/Text.h"

const char* const CAnalogChannelDesc::kTextFormTag = "$CC$";

CAnalogChannelDesc::CAnalogChannelDesc(float samplingRate, float secondValue, float thirdValue,
                                       const std::string& name)
    : m_samplingRate(samplingRate),
      m_secondValue(secondValue),
      m_thirdValue(thirdValue),
      m_name(name) {}

// The last time belongs to the channel's own run, so a copy starts afresh.
CAnalogChannelDesc::CAnalogChannelDesc(const CAnalogChannelDesc& other)
    : m_samplingRate(other.m_samplingRate),
      m_secondValue(other.m_secondValue),
      m_thirdValue(other.m_thirdValue),
      m_name(other.m_name),
      m_hasTextForm(other.m_hasTextForm),
      m_text(other.m_text),
      m_number(other.m_number),
      m_first(other.m_first),
      m_second(other.m_second),
      m_switch(other.m_switch) {}

// A new field must be added by hand here and in the copy constructor.
CAnalogChannelDesc& CAnalogChannelDesc::operator=(const CAnalogChannelDesc& other) {
  m_samplingRate = other.m_samplingRate;
  m_secondValue = other.m_secondValue;
  m_thirdValue = other.m_thirdValue;
  m_name = other.m_name;
  m_hasTextForm = other.m_hasTextForm;
  m_text = other.m_text;
  m_number = other.m_number;
  m_first = other.m_first;
  m_second = other.m_second;
  m_switch = other.m_switch;
  return *this;
}

CAnalogChannelDesc::~CAnalogChannelDesc() = default;

void CAnalogChannelDesc::SetTextFormValues(const std::string& text, float number, int first,
                                           int second, BYTE switchValue) {
  m_text = text;
  m_number = number;
  m_first = first;
  m_second = second;
  m_switch = switchValue;
  // Once set, the flag returns to 0 only by assignment from a description whose own flag is 0.
  m_hasTextForm = 1;
}

int CAnalogChannelDesc::TextForm(std::string& out) const {
  if (!m_hasTextForm) {
    out.clear();
    return 0;
  }
  // Number 1.5, first 2, second 3, switch 1 and text "A" give "$CC$,1.500000,2,3,1,A"; a switch of
  // 2 would be written as 0.
  out = platform::StrFormat("%s,%lf,%d,%d,%d,%s", kTextFormTag, static_cast<double>(m_number),
                            m_first, m_second, m_switch == 1 ? 1 : 0, m_text.c_str());
  return m_hasTextForm;
}
