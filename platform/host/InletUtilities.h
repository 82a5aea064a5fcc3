#pragma once
// The host's inlet utilities library: settings and values shared between the host's inlet
// kernel and its devices. Process-wide and safe to call from any thread.

namespace platform::host {

// The range of vial numbers the host accepts in a sample list.
struct VialRange {
  int first = 0;
  int last = 0;

  friend bool operator==(const VialRange&, const VialRange&) = default;
};

// Sets the vial range; the values are stored as given. Until the first call the range is 0..0.
void SetVialRange(int first, int last);
VialRange GetVialRange();

}  // namespace platform::host
