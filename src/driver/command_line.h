// The command line: the one option "-v".
#ifndef GRAPHINV_DRIVER_COMMAND_LINE_H_
#define GRAPHINV_DRIVER_COMMAND_LINE_H_

namespace graphinv {

struct run_options {
  bool verbose = false;  // list the names and dump the matrix
};

// Scans argv[1] to argv[argc-1]: an argument equal to "-v" in full sets
// verbose; every other argument is ignored. argv[0] is never examined.
run_options scan_arguments(int argc, const char* const* argv);

}  // namespace graphinv

#endif  // GRAPHINV_DRIVER_COMMAND_LINE_H_
