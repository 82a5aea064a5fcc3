# Writes OUTPUT, a C++ source defining inlet_live::kAssets from the files FILES (paths below
# ASSET_DIR, separated by commas). Run with cmake -P at build time.
string(REPLACE "," ";" FILES "${FILES}")
set(body "")
set(table "")
set(index 0)
foreach(name IN LISTS FILES)
  file(READ "${ASSET_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A trailing 0 keeps an empty file's array legal; size leaves it out.
  string(APPEND body "const unsigned char kAsset${index}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${name}\", kAsset${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from tools/live/assets by EmbedAssets.cmake.
#include \"tools/live/Assets.h\"

namespace inlet_live {
namespace {
${body}}  // namespace

const Asset kAssets[] = {
${table}};
const std::size_t kAssetCount = ${index};

const Asset* FindAsset(std::string_view name) {
  for (std::size_t i = 0; i < kAssetCount; ++i)
    if (name == kAssets[i].name) return &kAssets[i];
  return nullptr;
}

}  // namespace inlet_live
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
