// A shared library that is not a component: it loads, but exports no class-object entry point.
// The component-loading tests register it to see the host refuse it.

extern "C" [[gnu::visibility("default")]] int InletNotAComponent() {
  return 0;
}
