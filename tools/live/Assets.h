#pragma once
// The page's files, built into the program (assets/, turned into a source file by
// cmake/EmbedAssets.cmake), so the live view needs nothing from the network or the disk.

#include <cstddef>
#include <string_view>

namespace inlet_live {

struct Asset {
  const char* name;  // the path below assets/: "index.html", "vendor/uplot/uPlot.iife.min.js"
  const unsigned char* data;
  std::size_t size;
};

extern const Asset kAssets[];
extern const std::size_t kAssetCount;

// The asset of that name; null when there is none.
const Asset* FindAsset(std::string_view name);

}  // namespace inlet_live
