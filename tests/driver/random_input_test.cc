// Runs the executable on seeded random edge lists full of awkward bytes and
// compares what it writes with the model of the input format.
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/dump_cells.h"
#include "support/expected_output.h"
#include "support/input_model.h"
#include "support/run_executable.h"

namespace graphinv_test {
namespace {

// What a run on one input must give, worked out from the bytes alone.
struct expected_run {
  int exit_status = 0;
  std::string refusal;                          // the stderr line of a refused input
  std::string listing;                          // the -v node listing line
  std::vector<std::vector<std::string>> cells;  // the dump, fields unpadded
};

// Builds the expectation without running the executable. For a refused input it returns early with
// `listing` and `cells` empty, so the caller must not compare those two then.
expected_run model(const std::string& input) {
  const modelled_input read = model_input(input);
  expected_run run;
  if (read.refused_line != 0) {
    run.exit_status = 1;
    run.refusal = one_name_message(read.refused_line);
    return run;
  }
  // The set drops duplicates and sorts by unsigned byte value. Its order serves both as the
  // listing order and as the order of rows and columns in the dump.
  std::set<std::string> names;
  std::map<std::pair<std::string, std::string>, std::string> edges;
  for (const std::vector<std::string>& tokens : read.kept) {
    names.insert(tokens.begin(), tokens.end());
    // Only the first two tokens form an edge; a third merely adds a name. The line "a b c" gives
    // the one edge r_a_b but three rows. A repeated edge overwrites its entry with the same text.
    edges[{tokens[0], tokens[1]}] = "r_" + tokens[0] + "_" + tokens[1];
  }

  // Without a zero byte, find returns npos and substr takes the whole name. An empty name adds
  // just its space.
  for (const std::string& name : names) run.listing += name.substr(0, name.find('\0')) + " ";
  run.listing += "\n";
  for (const std::string& row : names) {
    run.cells.emplace_back();
    for (const std::string& column : names) {
      const auto edge = edges.find({row, column});
      // The diagonal is tested before the edge lookup, so the line "a a" still expects -1 and not
      // r_a_a.
      run.cells.back().push_back(row == column ? "-1" : edge == edges.end() ? "0" : edge->second);
    }
  }
  return run;
}

// A few lines over at most four names, with every kind of awkward byte.
std::string random_edge_list(std::mt19937& random) {
  static const std::string pool[] = {
      "",  "a",  "B", std::string("\0z", 2), "\xC3\xA9", "c\r", "x_y", "\x7f", "\xFF\v",
      "9", "10", "#",
  };
  static const char* const separators[] = {" ", "\t"};
  static const char* const endings[] = {"\n", "\r\n", " \t\n", "\v\f\n", " \r\n"};
  auto pick = [&random](std::size_t count) { return random() % count; };

  std::vector<std::string> names;
  // The draws may coincide, which gives edges from a name to itself and repeated edges.
  for (int i = 0; i < 3; ++i) names.push_back(pool[pick(std::size(pool))]);
  std::string input;
  const std::size_t line_count = pick(5);
  for (std::size_t line = 0; line < line_count; ++line) {
    if (pick(8) == 0) input += pick(2) ? "\n" : " \t\r\n";
    // This count is not yet what the reader sees. If the last name drawn is the empty one, "a"
    // plus a space is a line of one name once its end is trimmed, and is refused although two
    // tokens were drawn.
    const std::size_t tokens = pick(20) == 0 ? 1 : 2 + pick(2);
    for (std::size_t token = 0; token < tokens; ++token) {
      if (token > 0) input += separators[pick(2)];
      if (token > 0 && pick(10) == 0) input += separators[pick(2)];
      input += names[pick(names.size())];
    }
    input += endings[pick(std::size(endings))];
  }
  // The last byte is a newline here, because each ending finishes with one, so this yields inputs
  // whose last line is not terminated.
  if (!input.empty() && pick(2) == 0) input.pop_back();
  return input;
}

TEST(RandomInput, OutputAgreesWithTheModelOfTheFormat) {
  // The seed is fixed and the standard defines the generator's sequence, so a failing round comes
  // back on the next run. Adding or removing a draw changes the inputs that follow it.
  std::mt19937 random(20261222);
  for (int round = 0; round < 60; ++round) {
    run_request request;
    request.input = random_edge_list(random);
    const bool verbose = random() % 2 == 0;
    if (verbose) request.arguments = {"-v"};
    SCOPED_TRACE("round " + std::to_string(round) + (verbose ? " -v" : "") + ", input " +
                 testing::PrintToString(request.input));

    const expected_run expected = model(request.input);
    const run_result result = run_executable(request);
    ASSERT_EQ(result.exit_status, expected.exit_status) << result.standard_error;
    if (expected.exit_status != 0) {
      EXPECT_EQ(result.standard_output, "");
      EXPECT_EQ(result.standard_error, expected.refusal);
      continue;
    }
    EXPECT_EQ(without_seconds(result.standard_output),
              successful_output(verbose ? expected.listing : ""));
    if (verbose) {
      EXPECT_EQ(dump_cells(result.standard_error), expected.cells);
    } else {
      EXPECT_EQ(result.standard_error, "");
    }
  }
}

}  // namespace
}  // namespace graphinv_test
