// Runs the built executable on small graphs and checks both streams and the
// exit status as a user sees them.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/run_executable.h"

namespace graphinv_test {
namespace {

const std::regex quiet_run_output(
    "Building the names_map\n"
    "Building the adjacency matrix\n"
    "Trying inversion\n"
    "-?[0-9]+ seconds to invert\n"
    "Trying copying\n"
    "Trying multiplication by -1\n"
    "Success\n");

TEST(EndToEnd, QuietRunWritesTheSevenLines) {
  run_request request;
  request.input = "a b\nb c\nc a\n";
  const run_result result = run_executable(request);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(std::regex_match(result.standard_output, quiet_run_output)) << result.standard_output;
  EXPECT_EQ(result.standard_error, "");
}

}  // namespace
}  // namespace graphinv_test
