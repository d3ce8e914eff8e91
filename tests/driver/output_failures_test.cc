// Runs the executable where a write to standard output or standard error
// fails, from the start or part of the way through: the run must end there,
// with the failed call's own reason and status 2, and never show "Success".
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_output.h"
#include "support/run_at_terminal.h"
#include "support/run_executable.h"
#include "support/stream_cases.h"

namespace graphinv_test {
namespace {

const char* const would_block = "Resource temporarily unavailable";

// Quiet, the output is written when it is flushed at the end; verbose with
// a listing larger than the stream's buffer, writes already fail while the
// stages run, and the first failed write ends the run before the dump.
TEST(OutputFailures, UnwritableOutputIsAFailure) {
  const std::string long_name(20000, 'n');
  const std::string long_line = long_name + "1 " + long_name + "2\n";
  const stream_case cases[] = {
      {"output closed", {}, "a b\n", standard_stream::output, stream_setup::closed, "", 2, "",
       "graphinv: cannot write standard output: Bad file descriptor\n"},
      {"output a full device", {}, "a b\n", standard_stream::output, stream_setup::from_path,
       "/dev/full", 2, "", "graphinv: cannot write standard output: No space left on device\n"},
      {"output closed while the run goes on", {"-v"}, long_line, standard_stream::output,
       stream_setup::closed, "", 2, "",
       "graphinv: cannot write standard output: Bad file descriptor\n"},
      {"output a full device while the run goes on", {"-v"}, long_line, standard_stream::output,
       stream_setup::from_path, "/dev/full", 2, "",
       "graphinv: cannot write standard output: No space left on device\n"},
  };
  expect_stream_cases(cases);
}

TEST(OutputFailures, AWriteThatFailsMidRunEndsTheRunThere) {
  // A cycle of 70 nodes with 2 kB names: a listing of 140 kB, more than the
  // non-blocking pipe takes, so a write fails with EAGAIN part of the way.
  std::vector<std::string> names;
  for (char first = 'A'; names.size() < 70; ++first) names.push_back(first + std::string(2000, 'x'));
  run_request request;
  request.arguments = {"-v"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    request.input += names[i] + " " + names[(i + 1) % names.size()] + "\n";
  }
  request.attach(standard_stream::output, stream_setup::nonblocking_pipe);
  std::string listing = indexing_line;
  for (const std::string& name : names) listing += name + " ";

  const run_result result = run_executable(request);
  EXPECT_EQ(result.exit_status, 2);
  // No dump: the run ended at the failed write, before the next stage.
  const std::string message =
      std::string("graphinv: cannot write standard output: ") + would_block + "\n";
  EXPECT_TRUE(result.standard_error == message) << result.standard_error.substr(0, 300);
  // What arrived is the start of the listing, with no gap and nothing after.
  EXPECT_LT(result.standard_output.size(), listing.size());
  EXPECT_EQ(listing.compare(0, result.standard_output.size(), result.standard_output), 0);
}

TEST(OutputFailures, StandardOutputFailingAtTheDumpEndsTheRunWithItsReason) {
  // What stands on standard output before the dump is far less than its
  // buffer, so it is first written when the dump's first write to standard
  // error flushes it. Not one row of the dump follows: the run ends at its
  // first write.
  const std::string input = "a b\nb c\n";
  const std::string message = "graphinv: cannot write standard output: ";
  static const stream_case cases[] = {
      {"a full device", {"-v"}, input, standard_stream::output, stream_setup::from_path,
       "/dev/full", 2, "", message + "No space left on device\n"},
      {"closed", {"-v"}, input, standard_stream::output, stream_setup::closed, "", 2, "",
       message + "Bad file descriptor\n"},
      {"a full non-blocking pipe", {"-v"}, input, standard_stream::output,
       stream_setup::full_pipe, "", 2, "", message + would_block + "\n"},
      {"a pipe no one reads, SIGPIPE ignored", {"-v"}, input, standard_stream::output,
       stream_setup::readerless_pipe, "", 2, "", message + "Broken pipe\n"},
  };
  expect_stream_cases(cases);
}

TEST(OutputFailures, ALostMatrixDumpIsAFailure) {
  const std::string up_to_the_dump = indexing_line + "a b \n" + building_line;
  static const stream_case cases[] = {
      {"dump to a full device", {"-v"}, "a b\n", standard_stream::error, stream_setup::from_path,
       "/dev/full", 2, up_to_the_dump, ""},
      {"dump to a closed descriptor", {"-v"}, "a b\n", standard_stream::error,
       stream_setup::closed, "", 2, up_to_the_dump, ""},
      {"quiet run, error closed: nothing to lose", {}, "a b\n", standard_stream::error,
       stream_setup::closed, "", 0, successful_output(), ""},
  };
  expect_stream_cases(cases);
}

// At a terminal a library opens /dev/tty before main; it must not take the
// place of the closed descriptor (input_failures_test.cc closes the input).
TEST(OutputFailures, AnOutputClosedAtATerminalStaysClosed) {
  static const struct {
    const char* name;
    int closed_descriptor;
    std::vector<std::string> arguments;
    int status;
    std::string terminal;
  } cases[] = {
      {"nothing closed", -1, {}, 0, successful_output()},
      {"output closed", 1, {}, 2, "graphinv: cannot write standard output: Bad file descriptor\n"},
      {"error closed, dump asked for", 2, {"-v"}, 2, indexing_line + "a b \n" + building_line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    terminal_request request;
    request.input = "a b\n";
    request.closed_descriptor = c.closed_descriptor;
    request.arguments = c.arguments;
    const terminal_result result = run_at_terminal(request);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(without_seconds(result.terminal), c.terminal);
  }
}

}  // namespace
}  // namespace graphinv_test
