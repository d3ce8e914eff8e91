// Runs the executable on inputs and streams that are unusual in size or
// content, and checks both streams and the exit status.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_output.h"
#include "support/run_executable.h"

namespace graphinv_test {
namespace {

TEST(HostileInput, ALineOf64MiB) {
  const std::size_t size = 64 << 20;
  static const struct {
    const char* name;
    std::string line;
    int status;
    std::string output;
    std::string message;
  } cases[] = {
      {"two names", "a " + std::string(size - 2, 'x'), 0, successful_output(), ""},
      {"one name", std::string(size, 'x'), 1, "", one_name_message(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result result = run_on_input(c.line + "\n");
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(without_seconds(result.standard_output), c.output);
    EXPECT_EQ(result.standard_error, c.message);
  }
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

// Verbose output larger than the stream's buffer: writes already fail while
// the stages run, not only when the output is flushed at the end, and the
// first failed write ends the run.
TEST(HostileInput, OutputThatFailsWhileTheRunGoesOn) {
  static const struct {
    const char* name;
    stream_setup stdout_setup;
    std::string output_path;
    std::string message;
  } cases[] = {
      {"output closed", stream_setup::closed, "",
       "graphinv: cannot write standard output: Bad file descriptor\n"},
      {"output a full device", stream_setup::from_path, "/dev/full",
       "graphinv: cannot write standard output: No space left on device\n"},
  };
  const std::string long_name(20000, 'n');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_request request;
    request.arguments = {"-v"};
    request.input = long_name + "1 " + long_name + "2\n";
    request.stdout_setup = c.stdout_setup;
    request.output_path = c.output_path;
    const run_result result = run_executable(request);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 2);
    // The listing's first write fails, so the run ends before the dump.
    EXPECT_EQ(result.standard_error, c.message);
  }
}

}  // namespace
}  // namespace graphinv_test
