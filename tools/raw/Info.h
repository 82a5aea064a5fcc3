#pragma once
// What `inlet-raw info` shows of a raw file: as text for a person, or as JSON.

#include <string>

#include "tools/raw/RawFile.h"

namespace inlet_raw {

std::string InfoText(const FileFacts& facts);
// One JSON object (no line break at the end).
std::string InfoJson(const FileFacts& facts);

}  // namespace inlet_raw
