#pragma once
// A file system that fills up: a tmpfs of a given size, mounted for one child process in a user
// and mount namespace of its own, so a test can see what a full disk does without privileges.

#include <cstddef>
#include <functional>
#include <string>

namespace inlet_test {

struct SmallFileSystemRun {
  enum Outcome {
    kRan,          // text: what the body returned
    kUnavailable,  // text: why the namespace or the mount cannot be had (a test then skips)
    kBroken,       // text: how the child ended abnormally
  };
  Outcome outcome = kBroken;
  std::string text;
};

// Runs `body` in a child process that sees a fresh tmpfs of `bytes` mounted on `folder` (which
// must exist); the mount goes with the child. The body must not touch gtest's state: it returns
// a text for the test to check.
SmallFileSystemRun RunOnSmallFileSystem(const std::string& folder, std::size_t bytes,
                                        const std::function<std::string()>& body);

}  // namespace inlet_test
