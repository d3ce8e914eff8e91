// The names and lines by which a caller and the preloaded libraries talk:
// the environment variables a caller sets and the log lines the libraries
// write back. timing/graphinv_run.py holds the same names for the Python
// side (slot_environment sets them, check_pinned and read_clock_log read the
// lines back) and timing/with_seeds sets the slot variable. Plain constexpr
// character arrays: seed_slot.cc reads them before the C library is set up.
#ifndef GRAPHINV_TIMING_PRELOAD_PRELOAD_PROTOCOL_H_
#define GRAPHINV_TIMING_PRELOAD_PRELOAD_PROTOCOL_H_

namespace graphinv_preload {

// The seed slot K, read by seed_slot.cc and cln_random_state.cc.
inline constexpr char slot_variable[] = "GRAPHINV_SEED_SLOT";
// The file to which seed_slot.cc writes "pinned K\n" (truncating it) and
// cln_random_state.cc then adds "random state K\n".
inline constexpr char seed_log_variable[] = "GRAPHINV_SEED_LOG";
inline constexpr char pinned_line[] = "pinned ";
inline constexpr char random_state_line[] = "random state ";
// The file to which inversion_clock.cc writes "time_calls N", the
// intervals, one "key seconds" line each, the inversion's allocations (the
// path's fingerprint; not by the clock built for callgrind), then, where
// /proc could be read, the inversion's run-queue wait in seconds and its
// involuntary context switches; a timed run has N = 2.
inline constexpr char clock_log_variable[] = "GRAPHINV_INVERSION_CLOCK_LOG";
inline constexpr char time_calls_key[] = "time_calls";
inline constexpr char allocations_key[] = "inversion_allocations";
inline constexpr char waited_key[] = "inversion_wait_seconds";
inline constexpr char switches_key[] = "inversion_involuntary_switches";
// The clock built for the heap also writes the peak of the bytes live on the
// heap inside the inversion above those live at its start.
inline constexpr char heap_peak_key[] = "inversion_heap_peak_bytes";
// The run's token, a fresh one each run, which inversion_clock.cc takes from
// the environment (and blanks there) before the program starts, in a
// process that has GiNaC's matrix::inverse, and writes back as "token T";
// with it "inverse_calls N", the calls of matrix::inverse that were entered
// after the first time() call and returned before the second (a timed
// graphinv run has N = 1).
inline constexpr char token_variable[] = "GRAPHINV_CLOCK_TOKEN";
inline constexpr char token_key[] = "token";
inline constexpr char inverse_calls_key[] = "inverse_calls";
// The caller's process id, for inversion_clock.cc: the process is killed
// when the thread that started it ends, or at once if that parent is gone.
inline constexpr char parent_variable[] = "GRAPHINV_PARENT_PID";

}  // namespace graphinv_preload

#endif  // GRAPHINV_TIMING_PRELOAD_PRELOAD_PROTOCOL_H_
