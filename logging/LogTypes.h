#pragma once
// Message types (severity) and log levels (verbosity) of log entries. Scoped so that they do not
// collide with the device operations named Error in the controls.

namespace LogType {
constexpr int Information = 1;
constexpr int Warning = 2;
constexpr int Error = 3;
constexpr int FatalError = 4;
constexpr int None = 5;  // threshold only
}  // namespace LogType

namespace LogLevel {
constexpr int Trace = 1;
constexpr int Debug = 2;
constexpr int Release = 3;
constexpr int None = 4;  // threshold only; also the level Error entries are raised to
}  // namespace LogLevel
