#include "tools/host/Summary.h"

#include "tools/host/Json.h"

namespace inlet_run {
namespace {

void StringOrNull(JsonWriter& json, const std::string& text) {
  if (text.empty())
    json.Null();
  else
    json.String(text);
}

void WriteChannels(JsonWriter& json, const std::vector<RawChannel>& channels) {
  json.BeginArray();
  for (const RawChannel& channel : channels) {
    json.BeginObject();
    json.Key("name");
    json.String(channel.name);
    json.Key("units");
    json.String(channel.units);
    json.Key("channel_number");
    json.Integer(channel.channelNumber);
    json.Key("points");
    json.Integer(channel.points);
    // The times were written as 32-bit floats.
    json.Key("first_time_min");
    json.Number(static_cast<float>(channel.firstTime));
    json.Key("last_time_min");
    json.Number(static_cast<float>(channel.lastTime));
    json.EndObject();
  }
  json.EndArray();
}

void WriteDevice(JsonWriter& json, const DeviceResult& device) {
  json.BeginObject();
  json.Key("key");
  json.String(device.key);
  json.Key("label");
  json.String(device.label);
  json.Key("kind");
  json.String(device.kind);
  json.Key("final_state");
  json.String(device.finalState);
  json.Key("run_time_min");
  json.Number(device.runTime);
  json.Key("method_length_min");
  json.Number(device.methodLength);
  json.Key("error");
  StringOrNull(json, device.error);
  json.Key("channels");
  WriteChannels(json, device.channels);
  json.EndObject();
}

void WriteSample(JsonWriter& json, const SampleResult& result) {
  const platform::host::InletRunData& data = result.sample.data;
  json.BeginObject();
  json.Key("number");
  json.Integer(result.number);
  json.Key("line");
  json.Integer(result.sample.line);
  json.Key("raw_file");
  json.String(data.rawFile);
  json.Key("sample_name");
  json.String(data.sampleName);
  json.Key("vial");
  json.String(data.vial);
  json.Key("injection_volume");
  json.Number(data.injectionVolume);
  json.Key("method");
  json.String(result.sample.methodText);
  json.Key("hplc_method");
  json.String(result.sample.hplcText);
  json.Key("status");
  json.String(SampleStatusName(result.status));
  json.Key("error");
  StringOrNull(json, result.error);
  json.Key("raw_data");
  StringOrNull(json, result.rawFile);
  json.Key("experiment_record");
  StringOrNull(json, result.experimentRecord);
  json.Key("error_reports");
  json.BeginArray();
  for (const std::string& report : result.errorReports) json.String(report);
  json.EndArray();
  json.Key("devices");
  json.BeginArray();
  for (const DeviceResult& device : result.devices) WriteDevice(json, device);
  json.EndArray();
  json.EndObject();
}

}  // namespace

const char* SampleStatusName(SampleStatus status) {
  switch (status) {
    case SampleStatus::kOk:
      return "ok";
    case SampleStatus::kFailed:
      return "failed";
    case SampleStatus::kNotRun:
      break;
  }
  return "not run";
}

std::string FormatSummary(const RunSummary& summary) {
  JsonWriter json;
  json.BeginObject();
  json.Key("workstation");
  json.String(summary.workstation);
  json.Key("sample_list");
  json.String(summary.sampleList);
  json.Key("out_dir");
  json.String(summary.outDir);
  json.Key("speed");
  json.Number(summary.speed);
  json.Key("ok");
  json.Bool(summary.firstError.empty());
  json.Key("first_error");
  StringOrNull(json, summary.firstError);
  json.Key("skipped_instruments");
  json.BeginArray();
  for (const SkippedInstrument& skipped : summary.skipped) {
    json.BeginObject();
    json.Key("key");
    json.String(skipped.key);
    json.Key("kind");
    json.String(skipped.kind);
    json.Key("reason");
    json.String(skipped.reason);
    json.EndObject();
  }
  json.EndArray();
  json.Key("samples");
  json.BeginArray();
  for (const SampleResult& result : summary.samples) WriteSample(json, result);
  json.EndArray();
  json.EndObject();
  return json.Text();
}

}  // namespace inlet_run
