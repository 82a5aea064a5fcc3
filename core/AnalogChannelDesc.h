#pragma once
// What the pump and autosampler controls keep per readback channel from poll to poll: the rate
// that spaces its values and the time of the last value written, so that the next poll's values
// carry on from it. The optional text form packs five settings into one comma-separated line.

#include <string>

#include "platform/Types.h"

class CAnalogChannelDesc {
 public:
  CAnalogChannelDesc(float samplingRate, float secondValue, float thirdValue,
                     const std::string& name);
  // Copies every field but the last time: a copy starts at 0, an assignment keeps its own.
  CAnalogChannelDesc(const CAnalogChannelDesc& other);
  CAnalogChannelDesc& operator=(const CAnalogChannelDesc& other);
  virtual ~CAnalogChannelDesc();

  float SamplingRate() const { return m_samplingRate; }
  float LastTime() const { return m_lastTime; }
  void SetLastTime(float minutes) { m_lastTime = minutes; }

  void SetTextFormValues(const std::string& text, float number, int first, int second,
                         BYTE switchValue);
  // "$CC$,<number>,<first>,<second>,<1 when the switch is 1, else 0>,<text>" once the values are
  // set; otherwise the text is emptied. Returns the text-form flag.
  int TextForm(std::string& out) const;

  static const char* const kTextFormTag;  // "$CC$"

 private:
  float m_samplingRate;
  float m_secondValue;
  float m_thirdValue;
  std::string m_name;
  float m_lastTime = 0;
  BYTE m_hasTextForm = 0;
  std::string m_text;
  float m_number = 0;
  int m_first = 0;
  int m_second = 0;
  BYTE m_switch = 0;
};
