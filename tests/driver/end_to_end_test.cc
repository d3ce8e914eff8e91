// Runs the built executable on small graphs and checks both streams and the
// exit status as a user sees them.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/expected_output.h"
#include "support/run_executable.h"

namespace graphinv_test {
namespace {

TEST(EndToEnd, QuietRunWritesTheSevenLinesAndNothingElse) {
  static const struct {
    const char* name;
    std::vector<std::string> arguments;
  } cases[] = {
      {"no arguments", {}},
      {"lookalikes of -v", {"-V", "--v", "-vv", "-v ", "v"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result result = run_on_input("a b\nb c\nc a\n", c.arguments);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(without_seconds(result.standard_output), successful_output());
    EXPECT_EQ(result.standard_error, "");
  }
}

TEST(EndToEnd, VerboseRunListsTheNamesAndDumpsTheMatrix) {
  const run_result result = run_on_input("b\tc\na b\nc a\n\n", {"x", "-v", "-v"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(without_seconds(result.standard_output), successful_output("a b c \n"));
  // Each element padded to 16 columns, on the side the library chooses.
  const std::string minus_one = " *-1 *\t", zero = " *0 *\t";
  const std::regex dump(minus_one + " +r_a_b\t" + zero + "\n" +  //
                        zero + minus_one + " +r_b_c\t\n" +       //
                        " +r_c_a\t" + zero + minus_one + "\n");
  EXPECT_TRUE(std::regex_match(result.standard_error, dump)) << result.standard_error;
}

TEST(EndToEnd, EmptyInputRunsEveryStage) {
  const run_result quiet = run_on_input("");
  EXPECT_EQ(quiet.exit_status, 0);
  EXPECT_EQ(without_seconds(quiet.standard_output), successful_output());
  const run_result verbose = run_on_input("", {"-v"});
  EXPECT_EQ(verbose.exit_status, 0);
  EXPECT_EQ(without_seconds(verbose.standard_output), successful_output("\n"));
  EXPECT_EQ(verbose.standard_error, "");
}

// 65,536 distinct names on 32,768 lines.
std::string too_many_names() {
  std::string input;
  for (int i = 0; i < 65536; i += 2) {
    input += "n" + std::to_string(i) + " n" + std::to_string(i + 1) + "\n";
  }
  return input;
}

TEST(EndToEnd, RefusedInputsEndWithAMessageAndStatusOne) {
  static const struct {
    const char* name;
    std::string input;
    std::string standard_output;
    std::string message;
  } cases[] = {
      {"one name on a line", "a b\n\nc\nd e\n", "", one_name_message(3)},
      {"wrong separator", "a,b\n", "", one_name_message(1)},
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

TEST(EndToEnd, UnreadableInputOrUnwritableOutputIsAFailure) {
  static const struct {
    const char* name;
    stream_setup stdin_setup;
    std::string input_path;
    stream_setup stdout_setup;
    std::string output_path;
    std::string message;
  } cases[] = {
      {"input closed", stream_setup::closed, "", stream_setup::captured, "",
       "graphinv: cannot read standard input: Bad file descriptor\n"},
      {"input a directory", stream_setup::from_path, "/", stream_setup::captured, "",
       "graphinv: cannot read standard input: Is a directory\n"},
      {"output closed", stream_setup::captured, "", stream_setup::closed, "",
       "graphinv: cannot write standard output: Bad file descriptor\n"},
      {"output a full device", stream_setup::captured, "", stream_setup::from_path, "/dev/full",
       "graphinv: cannot write standard output: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_request request;
    request.input = "a b\n";
    request.stdin_setup = c.stdin_setup;
    request.input_path = c.input_path;
    request.stdout_setup = c.stdout_setup;
    request.output_path = c.output_path;
    const run_result result = run_executable(request);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.standard_output, "");
    EXPECT_EQ(result.standard_error, c.message);
  }
}

TEST(EndToEnd, NothingIsWrittenWhileInputIsOpen) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"-v"}}) {
    SCOPED_TRACE(arguments.empty() ? "quiet" : "verbose");
    run_request request;
    request.input = "a b\nb a\n";
    request.arguments = arguments;
    request.stdin_setup = stream_setup::held_pipe;
    request.hold_input = std::chrono::milliseconds(300);
    const run_result result = run_executable(request);
    EXPECT_EQ(result.written_before_input_ended, 0u);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(without_seconds(result.standard_output),
              successful_output(arguments.empty() ? "" : "a b \n"));
  }
}

}  // namespace
}  // namespace graphinv_test
