// Runs the built executable on small graphs and checks both streams and the
// exit status as a user sees them. The runs that fail are in
// input_failures_test.cc and output_failures_test.cc.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/expected_output.h"
#include "support/run_executable.h"

namespace graphinv_test {
namespace {

// Near misses of -v must leave the run as quiet as no arguments at all, with nothing on standard
// error.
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

// The input mixes a tab with spaces, names nodes out of order and ends in an empty line, and the
// flag is given twice; none of this may show in the output.
TEST(EndToEnd, VerboseRunListsTheNamesAndDumpsTheMatrix) {
  const run_result result = run_on_input("b\tc\na b\nc a\n\n", {"x", "-v", "-v"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(without_seconds(result.standard_output), successful_output("a b c \n"));
  // Each element padded to 16 columns, on the side the library chooses.
  const std::string minus_one = " *-1 *\t", zero = " *0 *\t";
  // Rows and columns follow a, b, c: the edge a to b lands at row 0, column 1, b to c at row 1,
  // column 2, and c to a at row 2, column 0.
  const std::regex dump(minus_one + " +r_a_b\t" + zero + "\n" +  //
                        zero + minus_one + " +r_b_c\t\n" +       //
                        " +r_c_a\t" + zero + minus_one + "\n");
  EXPECT_TRUE(std::regex_match(result.standard_error, dump)) << result.standard_error;
}

// Without edges n is 0, so the dump has no rows and verbose adds only the newline that ends the
// empty name list.
TEST(EndToEnd, EmptyInputRunsEveryStage) {
  const run_result quiet = run_on_input("");
  EXPECT_EQ(quiet.exit_status, 0);
  EXPECT_EQ(without_seconds(quiet.standard_output), successful_output());
  const run_result verbose = run_on_input("", {"-v"});
  EXPECT_EQ(verbose.exit_status, 0);
  EXPECT_EQ(without_seconds(verbose.standard_output), successful_output("\n"));
  EXPECT_EQ(verbose.standard_error, "");
}

// Reading runs to the end of the input before indexing writes its first line, so no output may
// appear while the pipe is held open, in either mode.
TEST(EndToEnd, NothingIsWrittenWhileInputIsOpen) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"-v"}}) {
    SCOPED_TRACE(arguments.empty() ? "quiet" : "verbose");
    run_request request;
    request.input = "a b\nb a\n";
    request.arguments = arguments;
    request.attach(standard_stream::input, stream_setup::held_pipe);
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
