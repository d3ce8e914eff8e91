// Linked into every executable of a sanitizer build: the findings that come
// from the uninstrumented libraries themselves, each with its reason.
extern "C" const char* __lsan_default_suppressions() {
  return
      // CLN allocates a small object while it starts up and never frees it.
      "leak:libcln.so\n";
}

// A suppressed finding must leave standard error as the program wrote it.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
