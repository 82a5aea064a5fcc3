/*
 * Builder functions that fill the run's events with fixed values and keep no state, so a test
 * decides which events to send and in what order. The events fit together through shared values:
 * PumpReading uses the key "Pump" that TwoSamples lists, and Stage counts towards the same two
 * samples. Points and Scan fill the same event type, which the spectral flag tells apart.
 */
#pragma once
// A synthetic run for the live view's tests: the events a two-sample list on a pump and a
// detector sends, without any instrument.

#include <string>
#include <vector>

#include "tools/host/RunEvents.h"

namespace inlet_live_test {

inline inlet_run::ListStartedEvent TwoSamples(const std::string& outDir) {
  inlet_run::ListStartedEvent event;
  event.workstation = "workstation.reg";
  event.sampleList = "samples.csv";
  event.outDir = outDir;
  event.speed = 600;
  // Counted from 1, which gives Run001 as the blank in vial 1 and Run002 as the standard in vial
  // 2.
  for (int i = 1; i <= 2; ++i) {
    inlet_run::Sample& sample = event.samples.emplace_back();
    sample.rawText = "Run00" + std::to_string(i);
    sample.data.sampleName = i == 1 ? "Blank" : "Standard";
    sample.data.vial = std::to_string(i);
    sample.data.injectionVolume = 10;
  }
  inlet_run::Instrument pump;
  pump.key = "Pump";
  pump.label = "LC pump";
  pump.kind = inlet_run::DeviceKind::kPump;
  inlet_run::Instrument detector;
  detector.key = "Detector";
  detector.label = "PDA";
  detector.kind = inlet_run::DeviceKind::kDetector;
  event.instruments = {pump, detector};
  return event;
}

inline inlet_run::SampleEvent Stage(int number, inlet_run::SampleStage stage, int done = 0) {
  inlet_run::SampleEvent event;
  event.number = number;
  event.stage = stage;
  event.list.done = done;
  // Must agree with the number of samples TwoSamples creates.
  event.list.total = 2;
  return event;
}

inline inlet_run::DeviceEvent PumpReading(int number, float pressure) {
  inlet_run::DeviceEvent event;
  event.number = number;
  event.key = "Pump";
  event.label = "LC pump";
  event.kind = "pump";
  event.reading.state = "Running";
  event.reading.running = true;
  event.reading.runTime = 1.5f;
  event.methodLength = 5;
  // std::to_string writes six decimals, so a pressure of 250.5 reads "250.500000 bar".
  event.reading.fields = {{"pressure", std::to_string(pressure) + " bar"},
                          {"flow", "0.400 mL/min"}};
  return event;
}

// Points of one channel: `times` and `values` must outlive the call.
inline inlet_run::DataEvent Points(const std::string& file, const std::string& channel,
                                   const std::string& units, const std::vector<float>& times,
                                   const std::vector<float>& values) {
  inlet_run::DataEvent event;
  event.hostFile = file;
  event.channel = channel;
  event.units = units;
  event.times = times;
  event.values = values;
  return event;
}

// One time stands for the whole scan, so `times` is left unset. `y` goes into the same member as
// the values in Points, and the lifetime rule given there holds for it too.
inline inlet_run::DataEvent Scan(const std::string& file, float time, const std::vector<float>& x,
                                 const std::vector<float>& y) {
  inlet_run::DataEvent event;
  event.hostFile = file;
  event.spectral = true;
  event.scanTime = time;
  event.x = x;
  event.values = y;
  return event;
}

}  // namespace inlet_live_test
