// Runs the executable under ever larger address-space limits, so that memory
// runs out in each stage in turn: every run must end either with "Success"
// and status 0 or with "graphinv: out of memory" and status 2, never on a
// signal.
#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <boost/algorithm/string/predicate.hpp>

#include "reliability/sanitizer_build.h"
#include "support/expected_output.h"
#include "support/run_executable.h"

namespace graphinv_test {
namespace {

constexpr std::uint64_t kib = 1024;
constexpr std::uint64_t mib = 1024 * kib;

run_result run_verbose(const std::string& input, std::uint64_t limit) {
  run_request request;
  request.arguments = {"-v"};
  request.input = input;
  request.address_space_limit = limit;
  return run_executable(request);
}

// The smallest limit, in steps of 256 KiB, under which the libraries load
// and start up and an empty input runs to "Success". Below it the run can
// fail before the program's own code starts, which no test here is about.
std::uint64_t start_up_limit() {
  for (std::uint64_t limit = 4 * mib; limit <= 256 * mib; limit += 256 * kib) {
    const run_result result = run_verbose("", limit);
    if (result.exit_status == 0 && boost::algorithm::ends_with(result.standard_output, "Success\n"))
      return limit;
  }
  ADD_FAILURE() << "the program never started under 256 MiB";
  return 0;
}

// The stage that was running when a verbose run ended, told by its output:
// "Building the names_map" comes before the names are listed one by one,
// and the listing's newline before the matrix is created.
std::string stage_of(const std::string& output) {
  if (output.empty()) return "reading";
  if (output.find(building_line) == std::string::npos) {
    return boost::algorithm::ends_with(output, "\n") && output != indexing_line ? "building"
                                                                                : "indexing";
  }
  if (boost::algorithm::ends_with(output, building_line)) return "building";
  if (boost::algorithm::ends_with(output, "Success\n")) return "finished";
  return "inverting";
}

// Checks one run's ending and returns the stage it ended in.
std::string check_ending(const run_result& result, std::uint64_t limit) {
  SCOPED_TRACE("limit " + std::to_string(limit / kib) + " KiB");
  EXPECT_EQ(result.signal, 0);
  const std::string stage = stage_of(result.standard_output);
  if (result.exit_status == 0) {
    EXPECT_EQ(stage, "finished");
  } else {
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_TRUE(boost::algorithm::ends_with(result.standard_error, "graphinv: out of memory\n"))
        << result.standard_error.substr(0, 200);
  }
  return stage;
}

// 5,000 lines of two distinct 200-byte names: 2 MB of names, copied while
// reading and again into the index, and 10,000 nodes, a matrix far too
// large for any limit tried.
std::string long_distinct_names() {
  std::string input;
  for (int i = 0; i < 5000; ++i) {
    std::string source = "x" + std::to_string(i), target = "y" + std::to_string(i);
    source.resize(200, 'x');
    target.resize(200, 'y');
    input += source + " " + target + "\n";
  }
  return input;
}

// A cycle of 30 nodes: small to read and build, while its inverse takes a
// few megabytes.
std::string cycle_of_30() {
  std::string input;
  for (int i = 0; i < 30; ++i) {
    input += "v" + std::to_string(i) + " v" + std::to_string((i + 1) % 30) + "\n";
  }
  return input;
}

// Runs under limits rising from the start-up limit, so that each test needs
// only say how far and in which steps.
class MemoryLimit : public testing::Test {
 protected:
  void SetUp() override {
    if (address_sanitizer_present())
      GTEST_SKIP() << "the sanitizer's shadow memory needs the space";
    floor_ = start_up_limit();
    ASSERT_NE(floor_, 0u);
  }

  // Runs `input` verbose under the start-up limit and then every `step`
  // more, up to `range` more, checking each ending; stops after the first
  // run that finishes. Returns the stages the runs ended in.
  std::set<std::string> stages_under_rising_limits(const std::string& input, std::uint64_t range,
                                                   std::uint64_t step) const {
    std::set<std::string> stages;
    for (std::uint64_t limit = floor_; limit <= floor_ + range; limit += step) {
      const std::string stage = check_ending(run_verbose(input, limit), limit);
      stages.insert(stage);
      if (stage == "finished") break;
    }
    return stages;
  }

 private:
  std::uint64_t floor_ = 0;
};

TEST_F(MemoryLimit, RunningOutWhileReadingIndexingOrBuildingEndsWithStatusTwo) {
  EXPECT_EQ(stages_under_rising_limits(long_distinct_names(), 16 * mib, 256 * kib),
            (std::set<std::string>{"reading", "indexing", "building"}));
}

TEST_F(MemoryLimit, RunningOutWhileInvertingEndsWithStatusTwo) {
  const std::set<std::string> stages =
      stages_under_rising_limits(cycle_of_30(), 64 * mib, 128 * kib);
  EXPECT_EQ(stages.count("inverting"), 1u);
  EXPECT_EQ(stages.count("finished"), 1u);
}

}  // namespace
}  // namespace graphinv_test
