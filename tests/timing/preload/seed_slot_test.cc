// timing/with_seeds and the seed library it preloads: a pinned run's type
// names lie in its slot, one slot gives one hash wherever libginac is loaded,
// results do not change with the slot, and a pin that cannot take stops the
// command before it starts.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <ginac/ginac.h>
#include <gtest/gtest.h>

#include "reliability/sanitizer_build.h"
#include "support/run_executable.h"
#include "support/temporary_file.h"
#include "timing/preload/preload_protocol.h"

namespace {

using graphinv_test::run_result;

// Starts with_seeds or the seed probe as a child process for each check and judges it by exit
// status and captured text, since a preload acts only when a process starts. run() builds the
// request, run_in_slot() puts with_seeds and a slot in front of the probe, and probe_value() and
// inverse_entries() pick the probe's lines out of its output. No state passes from one test to the
// next.
constexpr std::uintptr_t slot_base = 0x300000000000;
// The stride is 32436224 bytes (0x1eef000), so slot 1 starts at 0x300001eef000. Slot 2711811
// starts 21180416 bytes short of 0x800000000000, less than one stride, so slot 2711812 would start
// beyond it.
constexpr std::uintptr_t slot_stride = 7919 * 4096;

// Runs `command` with `variables` added to the environment, standard input
// from /dev/null, and both output streams captured.
run_result run(const std::vector<std::string>& command,
               const std::map<std::string, std::string>& variables = {}) {
  graphinv_test::run_request request;
  // at() throws on an empty command, before begin() + 1 could step past the end.
  request.program = command.at(0);
  request.arguments.assign(command.begin() + 1, command.end());
  request.environment = variables;
  request.attach(graphinv_test::standard_stream::input, graphinv_test::stream_setup::from_path,
                 "/dev/null");
  return graphinv_test::run_executable(request);
}

std::map<std::string, std::string> seed_library() {
  return {{"GRAPHINV_SEED_LIBRARY", GRAPHINV_SEED_LIBRARY}};
}

run_result run_in_slot(unsigned long slot, std::map<std::string, std::string> extra = {}) {
  // merge() keeps the keys already present, so an entry in `extra` wins over the one
  // seed_library() supplies.
  extra.merge(seed_library());
  return run({GRAPHINV_WITH_SEEDS, std::to_string(slot), "--", GRAPHINV_SEED_PROBE}, extra);
}

// The value of the probe's line "key value".
std::string probe_value(const std::string& output, const std::string& key) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // The space is part of the match, so "hash" does not take a line that starts "hash_size ".
    // From "hash 42" it returns "42".
    if (line.compare(0, key.size() + 1, key + " ") == 0) return line.substr(key.size() + 1);
  }
  // Records the failure and goes on. Without it, two runs that both lack the line would compare
  // equal as empty strings.
  ADD_FAILURE() << "no line " << key << " in: " << output;
  return "";
}

// The parser is the caller's because it creates a symbol for each new name and remembers it.
// Outputs to be compared must go through the same parser.
std::vector<GiNaC::ex> inverse_entries(const std::string& output, GiNaC::parser& reader) {
  std::vector<GiNaC::ex> entries;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("entry ", 0) == 0) entries.push_back(reader(line.substr(6)));
  }
  return entries;
}

class SeedSlot : public testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so no child process is started in a
  // sanitizer build.
  void SetUp() override {
    // AddressSanitizer's runtime refuses to start after another preloaded library.
    if (graphinv_test::address_sanitizer_present()) GTEST_SKIP() << "sanitizer build";
  }
};

TEST_F(SeedSlot, APinnedTypeNameLiesInItsSlot) {
  // 2711811 is the highest slot below the end of the user address space.
  for (const unsigned long slot : {0UL, 1UL, 12345UL, 2711811UL}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const run_result result = run_in_slot(slot);
    // Checked before the address is parsed: a failed run would leave std::stoull an empty string,
    // on which it throws.
    ASSERT_EQ(result.exit_status, 0) << result.standard_error;
    const std::uintptr_t address = std::stoull(probe_value(result.standard_output, "type_name"), nullptr, 16);
    EXPECT_GE(address, slot_base + slot * slot_stride);
    EXPECT_LT(address, slot_base + (slot + 1) * slot_stride);
  }
}

TEST_F(SeedSlot, OneSlotGivesOneHashAndOneRandomStateWhereverLibginacIsLoaded) {
  // Each run is randomised; the clock preloaded after the seed libraries
  // moves libginac further. GiNaC's expression hashes follow the pinned seeds
  // alone, and CLN's random numbers the slot alone.
  for (const char* key : {"hash", "random"}) {
    SCOPED_TRACE(key);
    // The exit status is not looked at here; a run that prints no such line fails inside
    // probe_value().
    const std::string first = probe_value(run_in_slot(3).standard_output, key);
    EXPECT_EQ(probe_value(run_in_slot(3).standard_output, key), first);
    EXPECT_EQ(probe_value(run_in_slot(3, {{"LD_PRELOAD", GRAPHINV_INVERSION_CLOCK}}).standard_output, key),
              first);
    // Without this a probe printing one constant would pass the equalities above.
    EXPECT_NE(probe_value(run_in_slot(4).standard_output, key), first);
  }
}

TEST_F(SeedSlot, TheInverseIsTheSameInEverySlot) {
  // One parser reads both outputs. GiNaC tells symbols apart by identity, not by name, so entries
  // read by two parsers would differ even where their text is the same.
  GiNaC::parser reader;
  const std::vector<GiNaC::ex> in_slot_0 = inverse_entries(run_in_slot(0).standard_output, reader);
  const std::vector<GiNaC::ex> in_slot_1 = inverse_entries(run_in_slot(1).standard_output, reader);
  // Fatal, so that the loop neither indexes past the shorter vector nor passes by comparing
  // nothing.
  ASSERT_EQ(in_slot_0.size(), 9u);
  ASSERT_EQ(in_slot_1.size(), 9u);
  for (std::size_t i = 0; i < in_slot_0.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    // is_equal() compares structure, and two runs may write one rational function in different
    // forms. (a*b+a)/a and b+1 are equal only once normal() has cancelled the common factor.
    EXPECT_TRUE(in_slot_0[i].normal().is_equal(in_slot_1[i].normal()))
        << in_slot_0[i] << " against " << in_slot_1[i];
  }
}

TEST_F(SeedSlot, TheLibraryEarlierPreloadedStaysAfterTheSeedLibrary) {
  graphinv_test::temporary_file log;
  const run_result result = run_in_slot(
      2, {{"LD_PRELOAD", GRAPHINV_INVERSION_CLOCK},
          {graphinv_preload::clock_log_variable, log.path()}});
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  // The newline ends the number, so a count of 20 does not match. The clock library writes this
  // line only in a process that called time(), so finding it shows the clock was still loaded and
  // answered the probe's calls.
  const std::string timed = std::string(graphinv_preload::time_calls_key) + " 2\n";
  EXPECT_NE(log.content().find(timed), std::string::npos) << log.content();
}

TEST_F(SeedSlot, APinThatCannotTakeStopsTheCommandBeforeItStarts) {
  // These cases go through run() and not run_in_slot(), because each spoils a different part of
  // the launch: the slot, the library's path, the preload or the command itself.
  static const struct {
    const char* name;
    std::vector<std::string> command;
    std::map<std::string, std::string> variables;
    int status;
    // Looked for anywhere in standard error, so a case need give only the part that tells its
    // failure from the others.
    std::string message;
  } cases[] = {
      {"a command without libginac", {GRAPHINV_WITH_SEEDS, "1", "--", "/bin/sh", "-c", "echo ran"},
       seed_library(), 125, "libginac is not loaded, so no seed is pinned"},
      {"a slot beyond the address space", {GRAPHINV_SEED_PROBE},
       {{"LD_PRELOAD", GRAPHINV_SEED_LIBRARY}, {"GRAPHINV_SEED_SLOT", "2711812"}}, 125,
       "GRAPHINV_SEED_SLOT must be 0 to 2711811: 2711812"},
      {"with_seeds and a slot beyond the address space",
       {GRAPHINV_WITH_SEEDS, "2711812", "--", GRAPHINV_SEED_PROBE}, seed_library(), 125,
       "(K = 0 to 2711811)"},
      {"the library preloaded without a slot", {GRAPHINV_SEED_PROBE},
       {{"LD_PRELOAD", GRAPHINV_SEED_LIBRARY}}, 125,
       std::string(graphinv_preload::slot_variable) + " is not set"},
      {"no seed library", {GRAPHINV_WITH_SEEDS, "1", "--", GRAPHINV_SEED_PROBE},
       {{"GRAPHINV_SEED_LIBRARY", "/nonexistent/libgraphinv_seed_slot.so"}}, 125,
       "with_seeds: no seed library at /nonexistent/libgraphinv_seed_slot.so"},
      {"a slot that is not a number", {GRAPHINV_WITH_SEEDS, "one", "--", GRAPHINV_SEED_PROBE},
       seed_library(), 125, "usage: timing/with_seeds K -- COMMAND"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const run_result result = run(test.command, test.variables);
    EXPECT_EQ(result.exit_status, test.status);
    EXPECT_NE(result.standard_error.find(test.message), std::string::npos) << result.standard_error;
    // Empty output is the sign that the command never started: /bin/sh would have printed "ran",
    // and the probe its own lines.
    EXPECT_EQ(result.standard_output, "");
  }
}

TEST_F(SeedSlot, WithSeedsHelpGoesToStandardOutputWithStatusZero) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const run_result result = run({GRAPHINV_WITH_SEEDS, option}, seed_library());
    EXPECT_EQ(result.exit_status, 0);
    // Asks for the usage text at position 0, with more allowed after it. The same text answers a
    // malformed slot, but there on standard error with status 125.
    EXPECT_EQ(result.standard_output.rfind("usage: timing/with_seeds K -- COMMAND", 0), 0u)
        << result.standard_output;
    EXPECT_EQ(result.standard_error, "");
  }
}

}  // namespace
