// Runs the executable on inputs that are unusual in size or content but
// valid, and checks both streams and the exit status.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_output.h"
#include "support/run_executable.h"

namespace graphinv_test {
namespace {

// Its twin of one name is refused (input_failures_test.cc).
TEST(HostileInput, ALineOf64MiBHoldingTwoNamesRuns) {
  const run_result result = run_on_input("a " + std::string((64 << 20) - 2, 'x') + "\n");
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(without_seconds(result.standard_output), successful_output());
  EXPECT_EQ(result.standard_error, "");
}

// Every byte value but the separators and the newline, in ascending order.
std::string every_name_byte() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) {
    if (value != '\t' && value != ' ' && value != '\n') bytes += static_cast<char>(value);
  }
  return bytes;
}

TEST(HostileInput, NamesHoldingEveryByteValue) {
  // The first name begins with the zero byte, its reverse with 0xFF and ends
  // with the zero byte, so the first sorts first and each is listed up to its
  // zero byte; the symbol's name holds every byte as read.
  const std::string ascending = every_name_byte();
  const std::string descending(ascending.rbegin(), ascending.rend());
  const run_result result = run_on_input(ascending + " " + descending + "\n", {"-v"});
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 0);
  const std::string listing = " " + descending.substr(0, descending.size() - 1) + " \n";
  EXPECT_EQ(without_seconds(result.standard_output), successful_output(listing));
  const std::regex minus_one(" *-1 *");
  const std::string symbol = "r_" + ascending + "_" + descending;
  const std::string::size_type tab = result.standard_error.find('\t');
  ASSERT_NE(tab, std::string::npos);
  EXPECT_TRUE(std::regex_match(result.standard_error.substr(0, tab), minus_one));
  EXPECT_EQ(result.standard_error.substr(tab + 1, symbol.size() + 2), symbol + "\t\n");
  EXPECT_EQ(std::count(result.standard_error.begin(), result.standard_error.end(), '\n'), 2);
}

TEST(HostileInput, ACrlfFileRunsLikeItsNewlineTwin) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"-v"}}) {
    SCOPED_TRACE(arguments.empty() ? "quiet" : "verbose");
    const run_result crlf = run_on_input("a b\r\nb c\r\nc a\r\n", arguments);
    const run_result newline = run_on_input("a b\nb c\nc a\n", arguments);
    EXPECT_EQ(crlf.exit_status, 0);
    EXPECT_EQ(without_seconds(crlf.standard_output), without_seconds(newline.standard_output));
    EXPECT_EQ(crlf.standard_error, newline.standard_error);
    EXPECT_EQ(crlf.standard_output.find('\r'), std::string::npos);
  }
}

}  // namespace
}  // namespace graphinv_test
