// Runs the executable where the input fails: a line it refuses, or standard
// input that cannot be read. The run must end with its own message and
// status, and never show "Success".
#include <string>

#include <gtest/gtest.h>

#include "support/expected_output.h"
#include "support/run_at_terminal.h"
#include "support/run_executable.h"

namespace graphinv_test {
namespace {

const std::string would_block =
    "graphinv: cannot read standard input: Resource temporarily unavailable\n";

// 65,536 distinct names on 32,768 lines.
std::string too_many_names() {
  std::string input;
  for (int i = 0; i < 65536; i += 2) {
    input += "n" + std::to_string(i) + " n" + std::to_string(i + 1) + "\n";
  }
  return input;
}

TEST(InputFailures, RefusedInputsEndWithAMessageAndStatusOne) {
  static const struct {
    const char* name;
    std::string input;
    std::string standard_output;
    std::string message;
  } cases[] = {
      {"one name on a line", "a b\n\nc\nd e\n", "", one_name_message(3)},
      {"wrong separator", "a,b\n", "", one_name_message(1)},
      {"a line of 64 MiB holding one name", std::string(64 << 20, 'x') + "\n", "",
       one_name_message(1)},
      {"too many nodes", too_many_names(), indexing_line,
       "graphinv: too many nodes: 65536 (at most 65535)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result result = run_on_input(c.input);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.standard_output, c.standard_output);
    EXPECT_EQ(result.standard_error, c.message);
  }
}

// A read that fails part of the way must not pass for the end of the input,
// which would leave the bytes before it as a whole last line.
TEST(InputFailures, AFailedReadEndsTheRunWithItsReason) {
  static const struct {
    const char* name;
    stream_setup stdin_setup;
    std::string input_path;
    std::string input;
    std::string message;
  } cases[] = {
      {"input closed", stream_setup::closed, "", "a b\n",
       "graphinv: cannot read standard input: Bad file descriptor\n"},
      {"input a directory", stream_setup::from_path, "/", "a b\n",
       "graphinv: cannot read standard input: Is a directory\n"},
      {"in a last line of one name so far", stream_setup::nonblocking_pipe, "", "a b\nlon",
       would_block},
      {"in a last line of two names so far", stream_setup::nonblocking_pipe, "", "a b\nc d",
       would_block},
      {"at the start of a line", stream_setup::nonblocking_pipe, "", "a b\n", would_block},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_request request;
    request.input = c.input;
    request.stdin_setup = c.stdin_setup;
    request.input_path = c.input_path;
    const run_result result = run_executable(request);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, c.message);
  }
}

// At a terminal a library opens /dev/tty before main; it must not take the
// place of the closed descriptor (output_failures_test.cc closes the others).
TEST(InputFailures, InputClosedAtATerminalStaysClosed) {
  terminal_request request;
  request.input = "a b\n";
  request.closed_descriptor = 0;
  const terminal_result result = run_at_terminal(request);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.terminal, "graphinv: cannot read standard input: Bad file descriptor\n");
}

}  // namespace
}  // namespace graphinv_test
