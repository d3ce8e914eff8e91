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
  const std::string indexed = "Building the names_map\n";
  if (output.empty()) return "reading";
  if (output.find("Building the adjacency matrix\n") == std::string::npos) {
    return boost::algorithm::ends_with(output, "\n") && output != indexed ? "building" : "indexing";
  }
  if (boost::algorithm::ends_with(output, "Building the adjacency matrix\n")) return "building";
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

TEST(MemoryLimit, RunningOutWhileReadingIndexingOrBuildingEndsWithStatusTwo) {
  if (address_sanitizer_present()) GTEST_SKIP() << "the sanitizer's shadow memory needs the space";
  const std::uint64_t floor = start_up_limit();
  ASSERT_NE(floor, 0u);
  const std::string input = long_distinct_names();
  std::set<std::string> stages;
  for (std::uint64_t limit = floor; limit <= floor + 16 * mib; limit += 256 * kib) {
    stages.insert(check_ending(run_verbose(input, limit), limit));
  }
  EXPECT_EQ(stages, (std::set<std::string>{"reading", "indexing", "building"}));
}

TEST(MemoryLimit, RunningOutWhileInvertingEndsWithStatusTwo) {
  if (address_sanitizer_present()) GTEST_SKIP() << "the sanitizer's shadow memory needs the space";
  const std::uint64_t floor = start_up_limit();
  ASSERT_NE(floor, 0u);
  const std::string input = cycle_of_30();
  std::set<std::string> stages;
  for (std::uint64_t limit = floor; limit <= floor + 64 * mib; limit += 128 * kib) {
    const std::string stage = check_ending(run_verbose(input, limit), limit);
    stages.insert(stage);
    if (stage == "finished") break;
  }
  EXPECT_EQ(stages.count("inverting"), 1u);
  EXPECT_EQ(stages.count("finished"), 1u);
}

}  // namespace
}  // namespace graphinv_test
