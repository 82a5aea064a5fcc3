#pragma once
// A failed file operation of the host's file classes, with the operating system's error number.

#include <stdexcept>
#include <string>

namespace platform {

class FileException : public std::runtime_error {
 public:
  FileException(int errorCode, const std::string& message)
      : std::runtime_error(message), errorCode_(errorCode) {}

  // The errno value of the failure.
  int ErrorCode() const { return errorCode_; }

 private:
  int errorCode_;
};

}  // namespace platform
