// The whole run: the stages in their fixed order, and how the run ends.
#ifndef GRAPHINV_DRIVER_RUN_SEQUENCE_H_
#define GRAPHINV_DRIVER_RUN_SEQUENCE_H_

namespace graphinv {

// Runs every stage once, in order, on standard input: read the edge list,
// index the names, build the matrix, invert and check it. Anything a stage
// raises ends the run with one line "graphinv: <reason>" on standard error
// and the matching status of exit_status.h: a refused input, a failed read
// of standard input, a failed write to standard output (caught by the call
// that made it, and by a flush once the stages are over) or to standard
// error, an error of the library. Memory running out ends it with
// "graphinv: out of memory" and status 2, in GiNaC's number libraries too
// (see memory_exhaustion.h). Returns the exit status.
int run_program(int argc, const char* const* argv);

}  // namespace graphinv

#endif  // GRAPHINV_DRIVER_RUN_SEQUENCE_H_
