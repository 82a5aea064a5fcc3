#pragma once
// What a host does once at start-up, before it creates a control: registers the components the
// library itself provides (the event-log server, the proxies of the instrument interfaces) and
// routes the raw-data manager's reports to the event log. The host driver, the test and benchmark
// programs and a consumer's program each call it; the layers below never register anything of
// their own accord.

namespace inlet {

// Safe to call again and from any thread; only the first call does the work.
void RegisterBuiltInComponents();

}  // namespace inlet
