// The two errors that end a run early, each with its own exit status.
#ifndef GRAPHINV_IO_FAILURES_H_
#define GRAPHINV_IO_FAILURES_H_

#include <stdexcept>

namespace graphinv {

// An input the program will not process; the message names the problem (and
// the line, where there is one). The run ends with status 1.
class input_refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failed read of standard input or write to standard output or error; the
// message names the stream and the failed call's reason. The run ends with
// status 2.
class stream_failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace graphinv

#endif  // GRAPHINV_IO_FAILURES_H_
