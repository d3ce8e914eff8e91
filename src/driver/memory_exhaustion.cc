#include "driver/memory_exhaustion.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <cln/malloc.h>
#include <gmp.h>

#include "driver/exit_status.h"

namespace graphinv {
namespace {

void* allocate_or_throw(std::size_t size) {
  void* memory = std::malloc(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

// Ends the run where it stands: GMP cannot be unwound through. Output that
// the stages wrote so far is kept, as on every other failure.
[[noreturn]] void end_run_out_of_memory() {
  std::fflush(stdout);
  report_failure(out_of_memory_reason);
  _exit(exit_run_failed);
}

void* gmp_allocate(std::size_t size) {
  void* memory = std::malloc(size);
  if (memory == nullptr) end_run_out_of_memory();
  return memory;
}

void* gmp_reallocate(void* memory, std::size_t /*old_size*/, std::size_t new_size) {
  void* moved = std::realloc(memory, new_size);
  if (moved == nullptr) end_run_out_of_memory();
  return moved;
}

}  // namespace

void route_library_memory_exhaustion() {
  cln::malloc_hook = allocate_or_throw;
  mp_set_memory_functions(gmp_allocate, gmp_reallocate, nullptr);  // nullptr keeps GMP's free
}

}  // namespace graphinv
