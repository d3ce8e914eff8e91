// The inversion clock under valgrind's callgrind, run as graphinv-time runs
// it: the program through env under --trace-children=yes, so that the
// preloads reach valgrind's relaunched launcher (which the seed library
// leaves alone) and the program (where it pins the slot). The instructions
// counted between the two time() calls repeat exactly within a slot, differ
// between slots, none of them is the clock's per allocation, and callgrind's
// count of the calls to malloc is the allocation count a run without
// valgrind gives.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reliability/sanitizer_build.h"
#include "support/run_executable.h"
#include "support/temporary_file.h"
#include "timing/preload/preload_protocol.h"

namespace {

using graphinv_test::run_result;
using graphinv_test::temporary_file;

// What one run in a slot left behind.
struct slot_run {
  run_result result;
  std::string seed_log;
  std::string clock_log;
  std::string callgrind_out;
};

// The value of the line "key value" in `text`, or "" when there is none.
std::string value_of(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.compare(0, key.size() + 1, key + " ") == 0) return line.substr(key.size() + 1);
  }
  return "";
}

// The calls to malloc callgrind counted, summed over the "calls=N" lines
// under a "cfn=" naming malloc (names are given once, "(id) name", then by id).
std::uint64_t malloc_calls(const slot_run& run) {
  std::map<std::string, std::string> names;
  std::string called;
  std::uint64_t total = 0;
  std::istringstream lines(run.callgrind_out);
  for (std::string line; std::getline(lines, line);) {
    const bool callee = line.rfind("cfn=(", 0) == 0;
    if (callee || line.rfind("fn=(", 0) == 0) {
      const std::size_t open = line.find('('), close = line.find(')');
      const std::string id = line.substr(open + 1, close - open - 1);
      if (close + 1 < line.size()) names[id] = line.substr(close + 2);
      if (callee) called = names[id];
    } else if (line.rfind("calls=", 0) == 0 && called == "malloc") {
      total += std::stoull(line.substr(6));
    }
  }
  return total;
}

// The instructions callgrind counted: its "totals:" line.
std::uint64_t instructions(const slot_run& run) {
  const std::string totals = value_of(run.callgrind_out, "totals:");
  EXPECT_FALSE(totals.empty()) << "no totals line in: " << run.callgrind_out;
  return totals.empty() ? 0 : std::stoull(totals);
}

std::string pinned_log(unsigned slot) {
  return graphinv_preload::pinned_line + std::to_string(slot) + "\n" +
         graphinv_preload::random_state_line + std::to_string(slot) + "\n";
}

// Runs `program` on `input` in seed slot `slot` with the clock `clock`
// preloaded, under callgrind from the first time() call to the second if
// `callgrind`.
slot_run run_in_slot(const std::string& program, const std::string& input, unsigned slot,
                     bool callgrind, const std::string& clock) {
  temporary_file seed_log, clock_log, callgrind_out;
  const std::string preload =
      std::string(GRAPHINV_SEED_LIBRARY) + " " + GRAPHINV_CLN_RANDOM_STATE + " " + clock;
  const std::vector<std::string> variables = {
      "LD_PRELOAD=" + preload,
      std::string(graphinv_preload::slot_variable) + "=" + std::to_string(slot),
      std::string(graphinv_preload::seed_log_variable) + "=" + seed_log.path(),
      std::string(graphinv_preload::clock_log_variable) + "=" + clock_log.path()};
  graphinv_test::run_request request;
  if (callgrind) {
    request.program = GRAPHINV_VALGRIND;
    request.arguments = {"--quiet",
                         "--tool=callgrind",
                         "--instr-atstart=no",
                         "--trace-children=yes",
                         "--callgrind-out-file=" + callgrind_out.path(),
                         "/usr/bin/env"};
  } else {
    request.program = "/usr/bin/env";
  }
  request.arguments.insert(request.arguments.end(), variables.begin(), variables.end());
  request.arguments.push_back(program);
  request.attach(graphinv_test::standard_stream::input, graphinv_test::stream_setup::from_path,
                 input);
  slot_run run;
  run.result = graphinv_test::run_executable(request);
  run.seed_log = seed_log.content();
  run.clock_log = clock_log.content();
  run.callgrind_out = callgrind_out.content();
  EXPECT_EQ(run.result.exit_status, 0) << run.result.standard_error;
  EXPECT_EQ(run.seed_log, pinned_log(slot));
  EXPECT_EQ(value_of(run.clock_log, graphinv_preload::time_calls_key), "2") << run.clock_log;
  return run;
}

class InstructionCount : public testing::Test {
 protected:
  void SetUp() override {
    // AddressSanitizer's runtime refuses to start after another preloaded library.
    if (graphinv_test::address_sanitizer_present()) GTEST_SKIP() << "sanitizer build";
    ASSERT_EQ(access(GRAPHINV_VALGRIND, X_OK), 0)
        << "valgrind is not installed (run scripts/setup.sh --tests)";
  }
};

// complete_4 is the smallest example whose slots 0 and 1 take paths of
// different lengths; it runs in about 2 s under callgrind.
TEST_F(InstructionCount, RerunsOfASlotCountTheSameAndTwoSlotsDiffer) {
  const std::string graph = GRAPHINV_EXAMPLES "/complete_4.txt";
  const std::string graphinv = graphinv_test::executable_path();
  const slot_run first = run_in_slot(graphinv, graph, 0, true, GRAPHINV_CALLGRIND_CLOCK);
  const slot_run rerun = run_in_slot(graphinv, graph, 0, true, GRAPHINV_CALLGRIND_CLOCK);
  const slot_run other_slot = run_in_slot(graphinv, graph, 1, true, GRAPHINV_CALLGRIND_CLOCK);
  EXPECT_GT(instructions(first), 0u);
  EXPECT_EQ(instructions(rerun), instructions(first));
  EXPECT_NE(instructions(other_slot), instructions(first));
  // The clock for callgrind counts no allocation; callgrind's calls to
  // malloc are the native clock's count.
  EXPECT_EQ(value_of(first.clock_log, graphinv_preload::allocations_key), "");
  const slot_run native = run_in_slot(graphinv, graph, 0, false, GRAPHINV_INVERSION_CLOCK);
  const std::string allocations = value_of(native.clock_log, graphinv_preload::allocations_key);
  EXPECT_NE(allocations, "0");
  EXPECT_EQ(std::to_string(malloc_calls(first)), allocations);
  EXPECT_NE(std::to_string(malloc_calls(other_slot)), allocations);
}

TEST_F(InstructionCount, NoneOfTheCountIsTheClocksPerAllocation) {
  // The native clock's malloc wrapper, counted under callgrind, adds a few
  // instructions to every allocation; the clock for callgrind adds none.
  const std::string graph = GRAPHINV_EXAMPLES "/cycle_4.txt";
  const std::string graphinv = graphinv_test::executable_path();
  const slot_run wrapped = run_in_slot(graphinv, graph, 0, true, GRAPHINV_INVERSION_CLOCK);
  const slot_run bare = run_in_slot(graphinv, graph, 0, true, GRAPHINV_CALLGRIND_CLOCK);
  const std::uint64_t allocations = malloc_calls(bare);
  EXPECT_GT(allocations, 0u);
  EXPECT_GE(instructions(wrapped), instructions(bare) + allocations);
}

TEST_F(InstructionCount, OnlyWhatRunsBetweenTheTwoTimeCallsIsCounted) {
  // The probe does nothing between its two calls and builds and inverts a
  // matrix after them: what is counted is the clock's own few instructions.
  const slot_run probe =
      run_in_slot(GRAPHINV_SEED_PROBE, "/dev/null", 0, true, GRAPHINV_CALLGRIND_CLOCK);
  EXPECT_GT(instructions(probe), 0u);
  EXPECT_LT(instructions(probe), 10000u);
}

}  // namespace
