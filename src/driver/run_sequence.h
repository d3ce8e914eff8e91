// The whole run: the stages in their fixed order, and how the run ends.
#ifndef GRAPHINV_DRIVER_RUN_SEQUENCE_H_
#define GRAPHINV_DRIVER_RUN_SEQUENCE_H_

namespace graphinv {

// Exit statuses of the program.
enum exit_status : int {
  exit_success = 0,        // the run printed "Success"
  exit_input_refused = 1,  // the input cannot be processed as given
  exit_run_failed = 2,     // reading, the library, memory or an output write failed
};

// Runs every stage once, in order, on standard input: read the edge list,
// index the names, build the matrix, invert and check it. Anything a stage
// raises ends the run with one line "graphinv: <reason>" on standard error
// and the matching status; so does a failed write to standard output, which
// is flushed once the stages are over. Memory running out ends it with
// "graphinv: out of memory" and status 2, in GiNaC's number libraries too
// (see memory_exhaustion.h). Returns the exit status.
int run_program(int argc, const char* const* argv);

}  // namespace graphinv

#endif  // GRAPHINV_DRIVER_RUN_SEQUENCE_H_
