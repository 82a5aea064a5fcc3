#pragma once
// The library's release, for hosts and tools to show.

namespace platform {

// The semantic version text, "<major>.<minor>.<patch>", of the library the program is linked
// with (which may differ from the headers it was compiled against).
const char* InletVersion();

}  // namespace platform
