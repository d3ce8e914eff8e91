// Preloaded into the unchanged graphinv executable (LD_PRELOAD), this library
// measures the inversion finely in the very run being timed: the program reads
// the wall clock with time() just before and just after matrix::inverse(), so
// each call is answered as usual and also stamped with a monotonic clock. The
// library also stamps its own initialisation and finalisation, which splits
// the rest of the run into the part before the inversion and the part after.
// When the process ends, the intervals are written to the file named by
// the clock log variable (preload_protocol.h), if that is set. A process that never called
// time() writes nothing, so that a wrapper which inherits the preload
// (timeout, setarch, env) and exits after the program does not overwrite the
// program's log.
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "preload_protocol.h"

namespace {

constexpr int max_stamps = 8;
timespec stamps[max_stamps];
int stamp_count = 0;
timespec loaded;

double seconds_between(const timespec& start, const timespec& end) {
  return static_cast<double>(end.tv_sec - start.tv_sec) +
         static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// The loader initialises the preloaded library after the libraries the
// program needs and finalises it before them, so these two stamps leave out
// exec, dynamic linking, the libraries' own set-up and tear-down, and exit.
__attribute__((constructor)) void stamp_loading() { clock_gettime(CLOCK_MONOTONIC, &loaded); }

__attribute__((destructor)) void write_log() {
  timespec ended;
  clock_gettime(CLOCK_MONOTONIC, &ended);
  const char* path = std::getenv(graphinv_preload::clock_log_variable);
  if (path == nullptr || stamp_count == 0) return;
  std::FILE* log = std::fopen(path, "w");
  if (log == nullptr) return;
  std::fprintf(log, "%s %d\n", graphinv_preload::time_calls_key, stamp_count);
  if (stamp_count >= 2) {
    std::fprintf(log, "before_seconds %.6f\n", seconds_between(loaded, stamps[0]));
    std::fprintf(log, "inversion_seconds %.6f\n", seconds_between(stamps[0], stamps[1]));
    std::fprintf(log, "after_seconds %.6f\n", seconds_between(stamps[1], ended));
  }
  std::fclose(log);
}

}  // namespace

extern "C" time_t time(time_t* result) {
  if (stamp_count < max_stamps) clock_gettime(CLOCK_MONOTONIC, &stamps[stamp_count++]);
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (result != nullptr) *result = now.tv_sec;
  return now.tv_sec;
}
