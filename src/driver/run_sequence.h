// The whole run: the stages in their fixed order, and how the run ends.
#ifndef GRAPHINV_DRIVER_RUN_SEQUENCE_H_
#define GRAPHINV_DRIVER_RUN_SEQUENCE_H_

namespace graphinv {

// Runs every stage once, in order, on standard input and returns the exit
// status of exit_status.h; a run that ends early says why in one line
// "graphinv: <reason>" on standard error.
int run_program(int argc, const char* const* argv);

}  // namespace graphinv

#endif  // GRAPHINV_DRIVER_RUN_SEQUENCE_H_
