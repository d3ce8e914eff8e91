/*
 * Checks how scan_arguments sets verbose, given arguments laid out as main receives them. The
 * first test tries the flag in several positions and among near misses; the second puts it where
 * the program name stands.
 */
#include "driver/command_line.h"

#include <vector>

#include <gtest/gtest.h>

namespace graphinv {
namespace {

TEST(CommandLine, OnlyAnExactDashVMakesTheRunVerbose) {
  static const struct {
    const char* name;
    std::vector<const char*> arguments;  // after the program name
    bool verbose;
  } cases[] = {
      {"no arguments", {}, false},
      {"alone", {"-v"}, true},
      {"first of several", {"-v", "x", "y"}, true},
      {"last of several", {"x", "--", "-v"}, true},
      {"twice", {"-v", "-v"}, true},
      {"capital letter", {"-V"}, false},
      {"second dash", {"--v"}, false},
      {"second letter", {"-vv"}, false},
      {"trailing space", {"-v "}, false},
      {"leading space", {" -v"}, false},
      {"bare letter", {"v"}, false},
      {"empty argument", {""}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> argv{"graphinv"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // The closing null mirrors main's argv and stays out of the count: for {"-v"} the array holds
    // three pointers and 2 is passed.
    argv.push_back(nullptr);
    EXPECT_EQ(scan_arguments(static_cast<int>(argv.size() - 1), argv.data()).verbose, c.verbose);
  }
}

TEST(CommandLine, TheProgramNameIsNeverAnOption) {
  const char* argv[] = {"-v", nullptr};
  EXPECT_FALSE(scan_arguments(1, argv).verbose);
}

}  // namespace
}  // namespace graphinv
