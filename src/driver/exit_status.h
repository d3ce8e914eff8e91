// How a run ends: its exit status and, on failure, its one line of report.
#ifndef GRAPHINV_DRIVER_EXIT_STATUS_H_
#define GRAPHINV_DRIVER_EXIT_STATUS_H_

namespace graphinv {

enum exit_status : int {
  exit_success = 0,        // the run printed "Success"
  exit_input_refused = 1,  // the input cannot be processed as given
  exit_run_failed = 2,     // reading, the library, memory or an output write failed
};

// The reason reported when memory runs out, wherever it runs out.
inline constexpr char out_of_memory_reason[] = "out of memory";

// Writes "graphinv: <reason>" and a newline to standard error. A failure to
// write it is not reported further: the exit status still tells.
void report_failure(const char* reason);

}  // namespace graphinv

#endif  // GRAPHINV_DRIVER_EXIT_STATUS_H_
