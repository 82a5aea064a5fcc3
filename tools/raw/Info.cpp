/*
 * Formats the facts of an opened raw file, as indented JSON or as lines for a person, without
 * reading the file again. Both forms list the channels under their group and then the spectral
 * functions, and both leave out a range where there was nothing to take it from: null in JSON, no
 * text otherwise. JSON numbers for ranges pass through FloatValue by way of Range, while the text
 * form rounds with printf formats.
 */
#include "tools/raw/Info.h"

#include <nlohmann/json.hpp>

#include <charconv>

#include "platform/text/Text.h"

namespace inlet_raw {
namespace {

using Json = nlohmann::ordered_json;

// The shortest decimal form of a 32-bit float, so values read as the instrument wrote them.
double FloatValue(double value) {
  // Prints the value as a float and reads the text back as a double. A float 0.1 widened to double
  // would show as 0.10000000149011612 in the JSON; after the round trip it is 0.1.
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value)).ptr;
  // Starts as the input, which is what remains if the text cannot be parsed.
  double back = value;
  std::from_chars(buffer, end, back);
  return back;
}

// `any` says whether the limits were ever set. Without it an empty channel would show limits that
// no point had, so the result is null.
Json Range(bool any, double low, double high) {
  if (!any) return nullptr;
  return Json::array({FloatValue(low), FloatValue(high)});
}

}  // namespace

std::string InfoJson(const FileFacts& facts) {
  // ordered_json keeps the keys in the order they are added, so the output follows the order
  // written here.
  Json groups = Json::array();
  for (const ChannelGroup& group : facts.groups) {
    Json channels = Json::array();
    for (const Channel& channel : facts.channels) {
      // The channels are one flat list tied to the groups by id, so each group goes through the
      // whole list and keeps the file's order.
      if (channel.groupId != group.id) continue;
      channels.push_back(
          {{"name", channel.name},
           {"units", channel.units},
           {"channel_number", channel.channelNumber},
           {"points", channel.points},
           {"time_range_min", Range(channel.points > 0, channel.firstTime, channel.lastTime)},
           {"value_range", Range(channel.values > 0, channel.minValue, channel.maxValue)}});
    }
    // `closedAt` is used only for a closed group; an open one gives null, along with "complete":
    // false.
    groups.push_back({{"id", group.id},
                      {"opened_by", group.openedBy},
                      {"opened_at", group.openedAt},
                      {"closed_at", group.closed ? Json(group.closedAt) : Json(nullptr)},
                      {"complete", group.closed},
                      {"channels", channels}});
  }
  Json functions = Json::array();
  for (const Function& function : facts.functions) {
    // Scans and values are asked about separately: a function whose scans hold no values has a
    // time range, but null for wavelengths and values.
    functions.push_back(
        {{"name", function.name},
         {"range", Json::array({function.range1, function.range2})},
         {"scans", function.scans},
         {"time_range_min", Range(function.scans > 0, function.firstTime, function.lastTime)},
         {"wavelength_range_nm",
          Range(function.hasValues, function.minWavelength, function.maxWavelength)},
         {"value_range", Range(function.hasValues, function.minValue, function.maxValue)},
         {"opened_at", function.openedAt},
         {"complete", function.closed}});
  }
  const Json json = {{"file", facts.path},
                     {"host_name", facts.hostName},
                     {"created", facts.created},
                     {"format", facts.format},
                     {"complete", facts.Complete()},
                     {"channel_groups", groups},
                     {"spectral_functions", functions}};
  // Texts from the instrument may hold any bytes: replaced, not refused.
  return json.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string InfoText(const FileFacts& facts) {
  std::string text = facts.path + "\n";
  text += "  host name: " + facts.hostName + "\n";
  text += "  created:   " + facts.created + "\n";
  text += "  format:    " + facts.format + "\n";
  text += std::string("  complete:  ") +
          (facts.Complete() ? "yes, every channel was closed"
                            : "no, the file is still being written or its run did not end") +
          "\n";
  for (const ChannelGroup& group : facts.groups) {
    // The joined "closed ..." string is a temporary that lives until the end of this statement, so
    // its c_str() is still valid inside StrFormat.
    text += platform::StrFormat("  group %lld (%s), opened %s, %s\n", group.id,
                                group.openedBy.c_str(), group.openedAt.c_str(),
                                group.closed ? ("closed " + group.closedAt).c_str() : "open");
    for (const Channel& channel : facts.channels) {
      if (channel.groupId != group.id) continue;
      // The quotes are added before padding, so they count towards the 24 columns. A longer name
      // is not cut but pushes the rest of its line to the right.
      text +=
          platform::StrFormat("    %-24s %-8s %8lld points", ("\"" + channel.name + "\"").c_str(),
                              channel.units.c_str(), channel.points);
      // Times hang on points and values on usable values, so a channel can show a time range and
      // no value range.
      if (channel.points > 0)
        text += platform::StrFormat("  %.4g-%.4g min", channel.firstTime, channel.lastTime);
      if (channel.values > 0)
        text += platform::StrFormat("  values %.6g to %.6g", channel.minValue, channel.maxValue);
      text += "\n";
    }
  }
  // Functions belong to no group here and follow after the last one.
  for (const Function& function : facts.functions) {
    text +=
        platform::StrFormat("  spectral function \"%s\", opened %s, %s\n", function.name.c_str(),
                            function.openedAt.c_str(), function.closed ? "closed" : "open");
    text += platform::StrFormat("    %lld scans", function.scans);
    if (function.scans > 0)
      text += platform::StrFormat("  %.4g-%.4g min", function.firstTime, function.lastTime);
    // The wavelengths keep five significant digits, so 254.123 shows as 254.12; the JSON form has
    // the full float.
    if (function.hasValues)
      text += platform::StrFormat("  %.5g-%.5g nm  values %.6g to %.6g", function.minWavelength,
                                  function.maxWavelength, function.minValue, function.maxValue);
    text += "\n";
  }
  return text;
}

}  // namespace inlet_raw
