// Runs the built graphinv executable, or another program, as a child process,
// as a user would: each standard stream attached as the request says, by
// default standard input from a file and standard output and error captured.
#ifndef GRAPHINV_TESTS_SUPPORT_RUN_EXECUTABLE_H_
#define GRAPHINV_TESTS_SUPPORT_RUN_EXECUTABLE_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace graphinv_test {

// Where the child's standard input, output or error is attached.
enum class stream_setup {
  captured,   // stdin: `input` through a temporary file; stdout, stderr: read back
  from_path,  // the path of the stream's attachment
  closed,     // the descriptor is closed before the program starts
  held_pipe,  // stdin only: `input` through a pipe held open for `hold_input`
  // A pipe in non-blocking mode that the test leaves alone until the program
  // has ended. stdin: it holds `input` (at most 4 KiB) and stays open, so a
  // read past `input` fails with EAGAIN; stdout: it takes what fits (64 KiB
  // on Linux), a write beyond fails with EAGAIN, and the pipe's content is
  // read back once the program has ended.
  nonblocking_pipe,
  // stdout only: a non-blocking pipe filled to capacity before the program
  // starts, so that its first write fails with EAGAIN; standard_output holds
  // only what came after the filling.
  full_pipe,
  // stdout only: a pipe whose reading end is closed before the program
  // starts, with SIGPIPE ignored in it, so that its first write fails with
  // EPIPE instead of ending it.
  readerless_pipe,
};

enum class standard_stream { input = 0, output = 1, error = 2 };

struct stream_attachment {
  stream_setup setup = stream_setup::captured;
  std::string path;  // with from_path
};

struct run_request {
  std::string program;                 // empty: the executable under test
  std::vector<std::string> arguments;  // after the program name
  // Set in the child's environment, over what it inherits from the test.
  std::map<std::string, std::string> environment;
  std::string input;  // bytes given on standard input
  stream_attachment streams[3];  // by standard_stream; error: captured, from_path or closed
  std::uint64_t address_space_limit = 0;    // bytes; 0 leaves it unlimited
  std::chrono::milliseconds hold_input{0};  // with held_pipe

  // Attaches `stream` as `setup`, to `path` with from_path.
  void attach(standard_stream stream, stream_setup setup, std::string path = "") {
    streams[static_cast<int>(stream)] = {setup, std::move(path)};
  }
  const stream_attachment& attached(standard_stream stream) const {
    return streams[static_cast<int>(stream)];
  }
};

struct run_result {
  int exit_status = -1;  // -1 when the child ended on a signal
  int signal = 0;        // the signal that ended it, or 0
  std::string standard_output;
  std::string standard_error;
  // With held_pipe: bytes on stdout and stderr before the input was closed.
  std::uint64_t written_before_input_ended = 0;
};

// The path of the executable under test, as the build gave it.
std::string executable_path();

// In a child process: replaces it by `program` (empty: the executable under
// test), with `arguments` after the program name; ends it with status 127
// when that fails.
[[noreturn]] void exec_executable(const std::vector<std::string>& arguments,
                                  const std::string& program = "");

// Starts the program with `request`, waits for it and returns what it left.
// Fails the calling test (and returns an empty result) when it cannot start.
run_result run_executable(const run_request& request);

// Runs the executable with `input` on standard input and `arguments` after
// the program name, both output streams captured.
run_result run_on_input(const std::string& input, std::vector<std::string> arguments = {});

}  // namespace graphinv_test

#endif  // GRAPHINV_TESTS_SUPPORT_RUN_EXECUTABLE_H_
