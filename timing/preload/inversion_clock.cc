// Preloaded into the unchanged graphinv executable (LD_PRELOAD), this library
// measures the inversion finely in the very run being timed: the program reads
// the wall clock with time() just before and just after matrix::inverse(), so
// each call is answered as usual and also stamped with a monotonic clock and
// the thread's CPU clock. Between the first two calls it counts the calls to
// malloc (operator new calls it too): a fingerprint of the path GiNaC's
// algorithms take, which nothing before or after the inversion (the harness's
// logs, start-up, the slot's digits) can change, and no machine noise either.
// The library also stamps its own initialisation and finalisation, which
// splits the rest of the run into the part before the inversion and the part
// after. When the process ends, the figures are written to the file named by
// the clock log variable (preload_protocol.h), if that is set. A process that never called
// time() writes nothing, so that a wrapper which inherits the preload
// (timeout, setarch, env) and exits after the program does not overwrite the
// program's log.
//
// Under valgrind's callgrind (--instr-atstart=no), the same two calls start
// and stop its instrumentation, so that the instructions it counts are the
// inversion's alone; outside valgrind the client requests do nothing.
#include <time.h>
#include <valgrind/callgrind.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "preload_protocol.h"

extern "C" void* __libc_malloc(std::size_t size);

namespace {

constexpr int max_stamps = 8;
timespec stamps[max_stamps];
timespec cpu_stamps[max_stamps];
int stamp_count = 0;
timespec loaded;
// Counted only while `counting`: from the first time() call to the second.
bool counting = false;
unsigned long long allocations = 0;

double seconds_between(const timespec& start, const timespec& end) {
  return static_cast<double>(end.tv_sec - start.tv_sec) +
         static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// The loader initialises the preloaded library after the libraries the
// program needs and finalises it before them, so these two stamps leave out
// exec, dynamic linking, the libraries' own set-up and tear-down, and exit.
__attribute__((constructor)) void stamp_loading() { clock_gettime(CLOCK_MONOTONIC, &loaded); }

// Nanosecond digits, so that the figures of every algorithm and program
// agree to the clock's own resolution.
__attribute__((destructor)) void write_log() {
  timespec ended;
  clock_gettime(CLOCK_MONOTONIC, &ended);
  const char* path = std::getenv(graphinv_preload::clock_log_variable);
  if (path == nullptr || stamp_count == 0) return;
  std::FILE* log = std::fopen(path, "w");
  if (log == nullptr) return;
  std::fprintf(log, "%s %d\n", graphinv_preload::time_calls_key, stamp_count);
  if (stamp_count >= 2) {
    std::fprintf(log, "before_seconds %.9f\n", seconds_between(loaded, stamps[0]));
    std::fprintf(log, "inversion_seconds %.9f\n", seconds_between(stamps[0], stamps[1]));
    std::fprintf(log, "inversion_cpu_seconds %.9f\n",
                 seconds_between(cpu_stamps[0], cpu_stamps[1]));
    std::fprintf(log, "%s %llu\n", graphinv_preload::allocations_key, allocations);
    std::fprintf(log, "after_seconds %.9f\n", seconds_between(stamps[1], ended));
  }
  std::fclose(log);
}

}  // namespace

// The CPU stamp is taken last on the way in and first on the way out, and
// callgrind's instrumentation starts after the stamps and stops before them,
// so the clock's own calls stay out of the inversion's figures.
extern "C" time_t time(time_t* result) {
  if (stamp_count < max_stamps) {
    const int stamp = stamp_count++;
    if (stamp == 1) CALLGRIND_STOP_INSTRUMENTATION;
    if (stamp == 1) clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_stamps[stamp]);
    clock_gettime(CLOCK_MONOTONIC, &stamps[stamp]);
    if (stamp == 0) clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_stamps[stamp]);
    counting = stamp == 0;
    if (stamp == 0) CALLGRIND_START_INSTRUMENTATION;
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (result != nullptr) *result = now.tv_sec;
  return now.tv_sec;
}

extern "C" void* malloc(std::size_t size) {
  if (counting) ++allocations;
  return __libc_malloc(size);
}
