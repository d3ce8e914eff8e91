// Runs the executable where the input fails: a line it refuses, or standard
// input that cannot be read. The run must end with its own message and
// status, and never show "Success".
#include <string>

#include <gtest/gtest.h>

#include "support/expected_output.h"
#include "support/run_at_terminal.h"
#include "support/run_executable.h"
#include "support/stream_cases.h"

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
  static const stream_case cases[] = {
      {"one name on a line", {}, "a b\n\nc\nd e\n", standard_stream::input,
       stream_setup::captured, "", 1, "", one_name_message(3)},
      {"wrong separator", {}, "a,b\n", standard_stream::input, stream_setup::captured, "", 1, "",
       one_name_message(1)},
      {"a line of 64 MiB holding one name", {}, std::string(64 << 20, 'x') + "\n",
       standard_stream::input, stream_setup::captured, "", 1, "", one_name_message(1)},
      {"too many nodes", {}, too_many_names(), standard_stream::input, stream_setup::captured, "",
       1, indexing_line, "graphinv: too many nodes: 65536 (at most 65535)\n"},
  };
  expect_stream_cases(cases);
}

// A read that fails part of the way must not pass for the end of the input,
// which would leave the bytes before it as a whole last line.
TEST(InputFailures, AFailedReadEndsTheRunWithItsReason) {
  static const stream_case cases[] = {
      {"input closed", {}, "a b\n", standard_stream::input, stream_setup::closed, "", 2, "",
       "graphinv: cannot read standard input: Bad file descriptor\n"},
      {"input a directory", {}, "a b\n", standard_stream::input, stream_setup::from_path, "/", 2,
       "", "graphinv: cannot read standard input: Is a directory\n"},
      {"in a last line of one name so far", {}, "a b\nlon", standard_stream::input,
       stream_setup::nonblocking_pipe, "", 2, "", would_block},
      {"in a last line of two names so far", {}, "a b\nc d", standard_stream::input,
       stream_setup::nonblocking_pipe, "", 2, "", would_block},
      {"at the start of a line", {}, "a b\n", standard_stream::input,
       stream_setup::nonblocking_pipe, "", 2, "", would_block},
  };
  expect_stream_cases(cases);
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
