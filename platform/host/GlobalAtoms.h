#pragma once
// The process-wide atom table the host uses to pass short texts (such as a method name) in a
// 32-bit message parameter. Names are compared without regard to case; each add of an existing
// name counts a reference that a delete gives back.

#include <string>

#include "platform/Types.h"

using ATOM = WORD;

// 0 when the name is empty, longer than 255 characters, or the table is full.
ATOM GlobalAddAtom(const char* name);
// Copies the name, cut to size - 1 characters, with a NUL; returns the characters copied, 0 for
// an unknown atom or a buffer too small for anything.
UINT GlobalGetAtomName(ATOM atom, char* buffer, int size);
// Returns 0 on success, the atom itself when it is unknown.
ATOM GlobalDeleteAtom(ATOM atom);
