// Runs the built executable at a pseudo-terminal, as from an interactive
// shell: the terminal is the child's controlling terminal and every standard
// stream that the request does not close.
#ifndef GRAPHINV_TESTS_SUPPORT_RUN_AT_TERMINAL_H_
#define GRAPHINV_TESTS_SUPPORT_RUN_AT_TERMINAL_H_

#include <string>
#include <vector>

namespace graphinv_test {

struct terminal_request {
  std::vector<std::string> arguments;  // after the program name
  std::string input;                   // standard input, from a file, unless closed
  int closed_descriptor = -1;          // 0, 1 or 2: closed before the program starts
};

struct terminal_result {
  int exit_status = -1;  // -1 when the child ended on a signal or was stopped
  bool timed_out = false;
  std::string terminal;  // what the terminal received, "\r\n" made "\n"
};

// Starts the executable with `request`, waits at most ten seconds for it
// (a program waiting on the terminal is killed and `timed_out` set) and
// returns what it left. Fails the calling test when it cannot start.
terminal_result run_at_terminal(const terminal_request& request);

}  // namespace graphinv_test

#endif  // GRAPHINV_TESTS_SUPPORT_RUN_AT_TERMINAL_H_
