#pragma once
// One instrument of the workstation as the host drives it through its plug-in control. Each
// kind of control (pump, detector, autosampler, GC) has a device of its own that makes the host
// calls in that control's order; the driver runs every sample through all devices alike.
//
// Calls come from the host thread only. A call that fails returns false; ErrorText() then holds
// the control's latched error text when it has one, else nothing.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/RawChannels.h"
#include "tools/host/RawTap.h"
#include "tools/host/SampleList.h"
#include "tools/host/Summary.h"
#include "tools/host/Workstation.h"

class CGenericExpRecord;
class CInletRawDataManager;

namespace inlet_run {

class InletEditor;

// One value of a device's reading as the progress line shows it: pump flow, a detector's
// latest signal, an autosampler's vial.
struct ReadingField {
  std::string name;   // "flow"
  std::string value;  // "0.400 mL/min"
};

// What one status poll showed.
struct DeviceReading {
  std::string state;  // the control's status text, "Running", a not-ready text or "Error"
  bool running = false;
  // The run has taken place, though no poll may have seen it running: at a high clock speed a
  // short run can begin and end between two polls (a detector's data arrived).
  bool hasRun = false;
  bool error = false;
  std::string errorText;
  float runTime = 0;  // minutes, as the instrument reports it
  // Whether the device could start a run now; only devices that WaitUntilReady tell.
  bool ready = true;
  // A GC's additional status from this poll.
  std::optional<GcStatusReading> gc;
  // The kind's own values, the most telling first; a narrow display drops them from the end.
  std::vector<ReadingField> fields;
};

class Device {
 public:
  explicit Device(Instrument instrument) : instrument_(std::move(instrument)) {}
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const Instrument& instrument() const { return instrument_; }
  const std::string& ErrorText() const { return errorText_; }

  // Creates the control and brings it up as the host does at start-up: communications,
  // initialisation, exclusive control of the instrument, the raw-data manager.
  virtual bool Connect(CInletRawDataManager& manager) = 0;
  // Before anything runs: whether the device finds the files the sample names for it, of its
  // kind, and what else the host can tell without the instrument. False with the problem.
  virtual bool CheckSample(const Sample& sample, std::string* problem) = 0;
  // --check, on a device brought up by Connect: what the instrument itself checks of a sample
  // before it runs it (an autosampler: the vial and volume against the bed), without loading,
  // injecting or running anything. False with the problem.
  virtual bool ValidateSample(const Sample& /*sample*/, std::string* /*problem*/) { return true; }
  // Whether ValidateSample asks the instrument, so that --check brings the device up for it.
  virtual bool ValidatesSamples() const { return false; }
  // The method file the sample's load reads, for error texts; empty when the kind has none.
  virtual std::string MethodFile(const Sample& sample) const = 0;
  virtual bool Load(const Sample& sample) = 0;
  // Minutes the sample's run lasts on this device; 0 when it cannot tell.
  virtual float MethodLength(const Sample& sample) = 0;
  // After every device has loaded, before any starts: a device that acquires data sets up its
  // acquisition into the sample's raw file and waits to be triggered.
  virtual bool Arm(const Sample& /*sample*/) { return true; }
  virtual bool Start() = 0;
  virtual DeviceReading Poll() = 0;
  // Ends the sample's run: `completed` when the run came to its end, else an abort.
  virtual bool Stop(bool completed) = 0;
  virtual void WriteExpRecord(CGenericExpRecord& record, const Sample& sample) = 0;
  // Releases the instrument, closes communications and destroys the control.
  virtual void Disconnect() = 0;
  // Whether this device's control opened the (analog or spectral) channel of a raw data file.
  virtual bool OwnsChannel(const RawChannel& channel) const = 0;
  // Whether the control opens a group of readback channels when it loads the sample's method.
  virtual bool OpensReadback(const Sample& /*sample*/) const { return false; }
  // Whether the device injects the sample: it starts first, and the others start once it has.
  virtual bool InjectsSample() const { return false; }
  // Whether a sample waits, once loaded, until the device reports itself ready (a GC at its
  // method's initial conditions).
  virtual bool WaitsUntilReady() const { return false; }
  // The host's inlet editor window, which a GC's additional status reaches.
  void SetInletEditor(InletEditor* editor) { inletEditor_ = editor; }
  // Where the device may find the latest values written into the raw files, for its reading.
  void SetRawTap(const RawTap* tap) { rawTap_ = tap; }

 protected:
  void SetErrorText(std::string text) { errorText_ = std::move(text); }
  const RawTap* rawTap() const { return rawTap_; }
  InletEditor* inletEditor() const { return inletEditor_; }

 private:
  const RawTap* rawTap_ = nullptr;
  InletEditor* inletEditor_ = nullptr;
  Instrument instrument_;
  std::string errorText_;
};

// Decides which method file each instrument gets for each sample: its own "Method:<key>" field
// when not empty, else the Method field with the instrument's extension (an extension of any
// of the instruments written in Method is dropped first, so "Gradient.met" names the pump's
// Gradient.met and the autosampler's Gradient.asm). False with "<source>:<line>: ..." for a
// device left without a method, or "<source>: ..." for a column that names no instrument.
[[nodiscard]] bool AssignMethods(std::vector<Sample>* samples,
                                 const std::vector<Instrument>& instruments,
                                 const std::string& source, std::string* error);
// What the devices share about a sample's method: the host calls a control with the method's
// name without the instrument's extension, and the control adds it.
std::string MethodNameFor(const Instrument& instrument, const Sample& sample);
// The instrument's method as the list wrote it: its "Method:<key>" field, else Method.
std::string MethodTextFor(const Instrument& instrument, const Sample& sample);
std::string MethodFileFor(const Instrument& instrument, const Sample& sample);
// Before the run: the method file exists and is a method document of the instrument's kind
// (MethodCheck.h). False with the problem.
bool CheckMethodFile(const Instrument& instrument, const Sample& sample, std::string* problem);
// Minutes the run lasts: the HPLC method's run time when it has one (loading takes it over into
// the method the instrument runs), else the method's own; 0 when neither tells.
float MethodRunTime(const std::string& methodFile, const std::string& hplcMethod);

// The device for an instrument, or null for a kind that is not driven yet. `number` counts the
// devices of the kind from 1 (a pump's inlet number, a detector's number).
std::unique_ptr<Device> MakeDevice(const Instrument& instrument, int number);

}  // namespace inlet_run
