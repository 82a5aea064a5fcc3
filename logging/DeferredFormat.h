#pragma once
// A printf call taken apart on the caller's thread and put together later on another: the caller
// pays for a scan of the format and copies of the arguments, the text is made where time is
// cheaper.
//
// A capture is a run of bytes that may be copied anywhere (it holds no pointers into the
// caller's memory except values printed by %p) and read at any alignment. It is meant for the
// process that made it: values are in the machine's own byte order and sizes.
//
//   offset  bytes  field
//   0       4      0x31464449, marking a capture
//   4       4      the bytes of the whole capture, these twelve included
//   8       4      F, the length of the format
//   12      F + 1  the format and its NUL
//   13 + F         each argument the format consumes, in order: a kind byte, then its value
//                    'i' int (a * width or precision, %c, and integers without l ll j z t)
//                    'l' long   'q' long long   'j' intmax_t   'z' size_t   't' ptrdiff_t
//                    'd' double   'L' long double   'p' void* (the value %p prints)
//                    's' a %s: 4 bytes length N, its N bytes (none of them NUL), a NUL
//                    '0' a null %s: no value follows
// The 4-byte fields are unsigned; a call whose capture would pass 4 GiB is not carried.

#include <cstdarg>
#include <cstddef>
#include <string>

namespace inlet_logging {

// Copies a printf call: the format and every argument it consumes (the bytes of %s strings, up
// to their precision when one is given). Returns the bytes the capture takes, writing them to
// `out` only when they fit in `capacity` (so a caller may capture into a small buffer first and
// again into a bigger one: `args` is only read through a copy). Nothing is written at or past
// `out + capacity`; a capture that does not fit may leave scratch bytes below it. `out` may be
// null when `capacity` is 0, to ask for the size alone. Returns 0 when the call cannot be
// carried and must be formatted at once: %n, positional arguments (%1$d), wide strings or
// characters (%ls, %lc, %S, %C), a conversion this module does not know, an incomplete
// conversion at the end of the format.
//
// Besides those, a null format; a width or precision written in the format above INT_MAX (which
// vsnprintf refuses); a length modifier a conversion does not take in the C standard (%Ld, %hs,
// %llf, a modifier on %c or %p); "%%" with anything between its two signs; and glibc's own
// conversions (%m, %b, %q, %Z, the I flag) are refused as well.
std::size_t CaptureFormat(char* out, std::size_t capacity, const char* format, va_list args);

// Appends to `out` the text the captured call makes: what vsnprintf would have written for the
// original call, cut at its first NUL as a C string would be (a %c of 0 ends the text there).
// False, appending nothing, when `data` is not a whole capture (a damaged or cut buffer), when
// a conversion fails in snprintf, or when the text would pass INT_MAX bytes (where vsnprintf
// fails as well).
bool FormatCaptured(const char* data, std::size_t size, std::string& out);

// As FormatCaptured, but false as well when the text would pass `limit` bytes or a conversion's
// width or precision asks for more than is left of `limit`: a bound on the memory and time a
// capture of doubtful origin may cost (glibc works in proportion to a precision even where it
// prints few digits, as with %g).
bool FormatCapturedWithin(const char* data, std::size_t size, std::string& out, std::size_t limit);

}  // namespace inlet_logging
