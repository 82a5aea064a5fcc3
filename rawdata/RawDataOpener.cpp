/*
 * Keeps one opener name per thread; each scope holds the name it displaced, so nested scopes must
 * end in reverse order.
 */
#include "rawdata/RawDataOpener.h"

#include <utility>

namespace platform {
namespace {

thread_local std::string current;

}  // namespace

ScopedRawDataOpener::ScopedRawDataOpener(std::string name)
    : previous_(std::exchange(current, std::move(name))) {}

ScopedRawDataOpener::~ScopedRawDataOpener() {
  current = std::move(previous_);
}

const std::string& CurrentRawDataOpener() {
  return current;
}

}  // namespace platform
