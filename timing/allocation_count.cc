// Preloaded beside the inversion clock in the seed study, this library counts
// the program's calls to malloc (operator new calls it too) and writes the
// count to the file the allocation log variable names (preload_protocol.h)
// when the process ends. The count is a fingerprint of the path GiNaC's
// algorithms take: the same count in every run means the same path, whatever
// the machine's noise did to the seconds. It costs one increment per allocation.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "preload_protocol.h"

extern "C" void* __libc_malloc(std::size_t size);

namespace {

unsigned long long allocations = 0;

// Written with plain system calls: the C library may already be half torn
// down when the last destructors run.
__attribute__((destructor)) void write_count() {
  const char* path = std::getenv(graphinv_preload::allocation_log_variable);
  if (path == nullptr) return;
  char line[64];
  const int length = std::snprintf(line, sizeof line, "%s %llu\n",
                                   graphinv_preload::allocations_key, allocations);
  const int log = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) return;
  // A count that cannot be written is missing, and its reader says so.
  const ssize_t written = write(log, line, static_cast<std::size_t>(length));
  static_cast<void>(written);
  close(log);
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
  ++allocations;
  return __libc_malloc(size);
}
