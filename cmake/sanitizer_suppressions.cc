// Linked into every executable of a sanitizer build: the findings that come
// from the uninstrumented libraries themselves, each with its reason.
extern "C" const char* __lsan_default_suppressions() {
  return
      // CLN allocates a small object while it starts up and never frees it.
      "leak:libcln.so\n";
}
