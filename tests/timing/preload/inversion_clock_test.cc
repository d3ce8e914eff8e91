// The inversion clock's log, as graphinv-time reads it: every clock writes
// the inversion's run-queue wait and involuntary switches, the native and
// the heap clock the allocation count, the heap clock alone the heap's peak;
// the heap clock counts the allocations the native one counts in a slot; and
// a run that shares its CPU with a busy loop is seen to have waited.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "reliability/sanitizer_build.h"
#include "support/run_executable.h"
#include "support/temporary_file.h"
#include "timing/preload/preload_protocol.h"

namespace {

using graphinv_test::temporary_file;

// The value of the line "key value" in `text`, or "" when there is none.
std::string value_of(const std::string& text, const std::string& key) {
  const std::string start = key + " ";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
    if (line.compare(0, start.size(), start) == 0) return line.substr(start.size());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

// The clock log of graphinv run on `graph` with `clock` preloaded, in seed
// slot `slot` where one is given.
std::string clock_log_of(const std::string& clock, const std::string& graph,
                         const char* slot = nullptr) {
  temporary_file log;
  graphinv_test::run_request request;
  request.environment = {{"LD_PRELOAD", clock},
                         {graphinv_preload::clock_log_variable, log.path()}};
  if (slot != nullptr) {
    request.environment = {
        {"LD_PRELOAD", std::string(GRAPHINV_SEED_LIBRARY " " GRAPHINV_CLN_RANDOM_STATE " ") + clock},
        {graphinv_preload::slot_variable, slot},
        {graphinv_preload::clock_log_variable, log.path()}};
  }
  request.attach(graphinv_test::standard_stream::input, graphinv_test::stream_setup::from_path,
                 graph);
  const graphinv_test::run_result result = graphinv_test::run_executable(request);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  return log.content();
}

class InversionClock : public testing::Test {
 protected:
  void SetUp() override {
    // AddressSanitizer's runtime refuses to start after another preloaded library.
    if (graphinv_test::address_sanitizer_present()) GTEST_SKIP() << "sanitizer build";
  }
};

TEST_F(InversionClock, EveryClockWritesTheWaitAndItsOwnFigures) {
  struct clock_case {
    const char* library;
    bool counts_allocations;
    bool follows_heap;
  };
  const clock_case cases[] = {{GRAPHINV_INVERSION_CLOCK, true, false},
                              {GRAPHINV_CALLGRIND_CLOCK, false, false},
                              {GRAPHINV_HEAP_CLOCK, true, true}};
  for (const clock_case& clock : cases) {
    SCOPED_TRACE(clock.library);
    const std::string log = clock_log_of(clock.library, GRAPHINV_EXAMPLES "/cycle_4.txt");
    EXPECT_EQ(value_of(log, graphinv_preload::time_calls_key), "2") << log;
    const std::string waited = value_of(log, graphinv_preload::waited_key);
    const std::string switches = value_of(log, graphinv_preload::switches_key);
    ASSERT_FALSE(waited.empty()) << log;
    ASSERT_FALSE(switches.empty()) << log;
    EXPECT_GE(std::stod(waited), 0.0);
    EXPECT_EQ(switches.find_first_not_of("0123456789"), std::string::npos) << switches;
    EXPECT_EQ(value_of(log, graphinv_preload::allocations_key).empty(), !clock.counts_allocations)
        << log;
    EXPECT_EQ(value_of(log, graphinv_preload::heap_peak_key).empty(), !clock.follows_heap) << log;
  }
}

// The heap clock's fingerprint is the native clock's, slot for slot, and
// the inversion of a larger graph holds more of the heap at its peak.
TEST_F(InversionClock, TheHeapClockCountsTheNativeAllocationsAndAPeakThatGrows) {
  const char* const graphs[] = {GRAPHINV_EXAMPLES "/cycle_4.txt",
                                GRAPHINV_EXAMPLES "/complete_4.txt"};
  long long peaks[2] = {0, 0};
  for (int index = 0; index < 2; ++index) {
    SCOPED_TRACE(graphs[index]);
    for (const char* slot : {"0", "1", "2"}) {
      const std::string native = clock_log_of(GRAPHINV_INVERSION_CLOCK, graphs[index], slot);
      const std::string heap = clock_log_of(GRAPHINV_HEAP_CLOCK, graphs[index], slot);
      EXPECT_EQ(value_of(heap, graphinv_preload::allocations_key),
                value_of(native, graphinv_preload::allocations_key)) << slot;
      const std::string peak = value_of(heap, graphinv_preload::heap_peak_key);
      ASSERT_FALSE(peak.empty()) << heap;
      peaks[index] = std::stoll(peak);
      EXPECT_GT(peaks[index], 0) << heap;
    }
  }
  EXPECT_GT(peaks[1], peaks[0]);
}

// Binds this process to its first allowed CPU for its lifetime, and puts a
// busy loop there, both undone at the end.
class busy_neighbour {
 public:
  busy_neighbour() {
    sched_getaffinity(0, sizeof allowed_, &allowed_);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &allowed_)) ++cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    loop_ = fork();
    if (loop_ == 0) {
      for (volatile unsigned long spin = 0;; spin = spin + 1) {
      }
    }
  }
  ~busy_neighbour() {
    if (loop_ > 0) {
      kill(loop_, SIGKILL);
      waitpid(loop_, nullptr, 0);
    }
    sched_setaffinity(0, sizeof allowed_, &allowed_);
  }
  busy_neighbour(const busy_neighbour&) = delete;
  busy_neighbour& operator=(const busy_neighbour&) = delete;

 private:
  cpu_set_t allowed_;
  pid_t loop_ = -1;
};

// complete_4's inversion takes about 20 ms, several of the scheduler's
// slices: beside a loop that never sleeps it must give way to it.
TEST_F(InversionClock, ARunBesideABusyLoopOnItsCpuWaited) {
  std::string log;
  {
    const busy_neighbour neighbour;
    log = clock_log_of(GRAPHINV_INVERSION_CLOCK, GRAPHINV_EXAMPLES "/complete_4.txt");
  }
  const std::string waited = value_of(log, graphinv_preload::waited_key);
  const std::string switches = value_of(log, graphinv_preload::switches_key);
  ASSERT_FALSE(waited.empty()) << log;
  ASSERT_FALSE(switches.empty()) << log;
  EXPECT_GT(std::stod(waited), 0.0) << log;
  EXPECT_GT(std::stoull(switches), 0u) << log;
}

}  // namespace
