#pragma once
// The status record a device control fills on every poll and the host reads, merges across
// devices and compares between polls. The host compiles against its layout, so the field order
// and widths are fixed (checked in the .cpp).

#include <cstdint>
#include <string>

#include "platform/framework/Object.h"

class CInletSystemStatus : public CObject {
 public:
  static constexpr std::size_t kTextSize = 512;  // bytes per text buffer, NUL included

  // The record's whole state, in the host's field order. Kept standard-layout so the layout can
  // be checked with offsetof.
  struct Fields {
    std::int32_t running;
    std::int32_t postRunning;
    std::int32_t notReady;
    std::int32_t error;
    char notReadyInfo[kTextSize];
    char errorInfo[kTextSize];
    char statusInfo[kTextSize];
    char stopText[kTextSize];
    float time;
    std::int32_t washOn;
    std::int32_t injecting;
    float sampleTemperature;
    float flow;
    float percentA;
    float percentB;
    float percentC;
    float percentD;
    float highPressure;
    float lowPressure;
    std::int32_t pumpOn;
    std::int32_t lamp;
    std::int32_t dadScan;
    std::int32_t dadAcquiring;
    float temperatureLeft;
    float temperatureRight;
  };

  CInletSystemStatus();
  CInletSystemStatus(const CInletSystemStatus& other);
  CInletSystemStatus& operator=(const CInletSystemStatus& other);
  ~CInletSystemStatus() override;

  std::int32_t& GetRunning() { return fields_.running; }
  std::int32_t& GetPostRunning() { return fields_.postRunning; }
  std::int32_t& GetNotReady() { return fields_.notReady; }
  std::int32_t& GetError() { return fields_.error; }
  float& GetTime() { return fields_.time; }
  std::int32_t& GetWashOn() { return fields_.washOn; }
  std::int32_t& GetInjecting() { return fields_.injecting; }
  float& SampleTemperature() { return fields_.sampleTemperature; }
  float& GetFlow() { return fields_.flow; }
  float& GetPercentA() { return fields_.percentA; }
  float& GetPercentB() { return fields_.percentB; }
  float& GetPercentC() { return fields_.percentC; }
  float& GetPercentD() { return fields_.percentD; }
  float& GetHighPressure() { return fields_.highPressure; }
  float& GetLowPressure() { return fields_.lowPressure; }
  std::int32_t& GetPumpOn() { return fields_.pumpOn; }
  std::int32_t& GetLamp() { return fields_.lamp; }
  std::int32_t& GetDadScan() { return fields_.dadScan; }
  std::int32_t& DADAcquiring() { return fields_.dadAcquiring; }
  float& GetTemperatureLeft() { return fields_.temperatureLeft; }
  float& GetTemperatureRight() { return fields_.temperatureRight; }

  // Read-only views of the same fields, for holders of a const record.
  const std::int32_t& GetRunning() const { return fields_.running; }
  const std::int32_t& GetPostRunning() const { return fields_.postRunning; }
  const std::int32_t& GetNotReady() const { return fields_.notReady; }
  const std::int32_t& GetError() const { return fields_.error; }
  const float& GetTime() const { return fields_.time; }
  const std::int32_t& GetWashOn() const { return fields_.washOn; }
  const std::int32_t& GetInjecting() const { return fields_.injecting; }
  const float& SampleTemperature() const { return fields_.sampleTemperature; }
  const float& GetFlow() const { return fields_.flow; }
  const float& GetPercentA() const { return fields_.percentA; }
  const float& GetPercentB() const { return fields_.percentB; }
  const float& GetPercentC() const { return fields_.percentC; }
  const float& GetPercentD() const { return fields_.percentD; }
  const float& GetHighPressure() const { return fields_.highPressure; }
  const float& GetLowPressure() const { return fields_.lowPressure; }
  const std::int32_t& GetPumpOn() const { return fields_.pumpOn; }
  const std::int32_t& GetLamp() const { return fields_.lamp; }
  const std::int32_t& GetDadScan() const { return fields_.dadScan; }
  const std::int32_t& DADAcquiring() const { return fields_.dadAcquiring; }
  const float& GetTemperatureLeft() const { return fields_.temperatureLeft; }
  const float& GetTemperatureRight() const { return fields_.temperatureRight; }

  // Texts read up to the terminating NUL; a text longer than 511 characters is stored as its
  // first 511.
  std::string GetNotReadyInfo() const;
  std::string GetErrorInfo() const;
  std::string GetStatusInfo() const;
  std::string GetStopText() const;
  void SetNotReadyInfo(const std::string& text);
  void SetErrorInfo(const std::string& text);
  void SetStatusInfo(const std::string& text);
  void SetStopText(const std::string& text);

  // Merges another device's status into this one: the condition flags are or-ed (giving 0 or 1),
  // the error follows its own precedence, everything else keeps this record's values.
  CInletSystemStatus& operator|=(const CInletSystemStatus& other);

  // 1 when every field is equal (floats exactly, texts byte for byte), else 0.
  int operator==(const CInletSystemStatus& other) const;
  int operator!=(const CInletSystemStatus& other) const { return (*this == other) ? 0 : 1; }

  // The fields exactly as the host lays them out, for code that hands the record on as bytes.
  const Fields& Raw() const { return fields_; }

 private:
  Fields fields_;
};
