/*
 * Creates the shared state behind every handle and reads it back. Each constructor ends in
 * CRawHandleBase, which allocates one RawHandleState with a fresh id; the derived classes differ
 * here only in the kind and argument they pass down.
 */
#include "rawdata/RawHandles.h"

#include "rawdata/RawHandleState.h"

namespace platform {

namespace {

// Starts at 1 so that 0 is not handed out; relaxed order is enough because only the uniqueness of
// the number matters.
std::atomic<RawHandleId> g_nextHandleId{1};

}  // namespace

RawHandleState::RawHandleState(RawHandleKind handleKind, int handleArgument)
    : id(g_nextHandleId.fetch_add(1, std::memory_order_relaxed)),
      kind(handleKind),
      argument(handleArgument) {}

}  // namespace platform

CRawHandleBase::CRawHandleBase(platform::RawHandleKind kind, int argument)
    : state_(std::make_shared<platform::RawHandleState>(kind, argument)) {}

CRawHandleBase::~CRawHandleBase() = default;

int CRawHandleBase::IsOpen() const {
  // A snapshot: the worker may change the flag before the caller acts on the answer.
  return state_->open.load(std::memory_order_acquire) != 0 ? 1 : 0;
}

platform::RawHandleId CRawHandleBase::Id() const {
  return state_->id;
}

platform::RawHandleKind CRawHandleBase::Kind() const {
  return state_->kind;
}

CRawHandle::CRawHandle() : CRawHandleBase(platform::RawHandleKind::kSpectral, 0) {}

CRawHandleChannel::CRawHandleChannel(int argument)
    : CRawHandleChannel(platform::RawHandleKind::kChannel, argument) {}

CRawHandleChannel::CRawHandleChannel(platform::RawHandleKind kind, int argument)
    : CRawHandleBase(kind, argument) {}

CRawHandleAnalog::CRawHandleAnalog(int argument)
    : CRawHandleChannel(platform::RawHandleKind::kAnalog, argument) {}

CRawHandleReadback::CRawHandleReadback(int argument)
    : CRawHandleChannel(platform::RawHandleKind::kReadback, argument) {}
