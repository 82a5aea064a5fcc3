#pragma once
// The library's semantic version.

namespace platform {

const char* InletVersion();

}  // namespace platform
