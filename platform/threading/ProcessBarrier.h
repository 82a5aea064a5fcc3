#pragma once
// A memory barrier that every running thread of the process passes, paid for by the one thread
// that asks for it. It lets the rare side of a handshake (a thread about to sleep) fence for both
// sides, so that the frequent side (a thread publishing work) needs no fence of its own.

namespace platform {

// Whether the system offers the barrier to this process. Asked once; the answer stays.
bool ProcessBarrierAvailable();

// Returns once every thread of the process has passed a full memory barrier since the call
// began. False when the system refused (the caller must then make do without it).
bool ProcessBarrier();

}  // namespace platform
