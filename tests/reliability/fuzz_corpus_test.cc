// Replays the fuzzer's seed corpus through the same invariant checks, so the
// checks run in every build and the seeds stay meaningful.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "reliability/graph_input_invariants.h"

namespace graphinv_test {
namespace {

std::string file_content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzCorpus, EverySeedKeepsTheInvariants) {
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(GRAPHINV_FUZZ_CORPUS)) {
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(check_graph_input(file_content(entry.path())), "");
    ++seeds;
  }
  EXPECT_GE(seeds, 10);
}

// Edge cases of reading on which the checks and the reader must agree.
TEST(FuzzCorpus, ChecksAcceptTheEdgeCasesOfReading) {
  static const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"empty", ""},
      {"refused after a kept line", "a b\nc\n"},
      {"zero bytes", std::string("a\0 \0\0 b\n", 8)},
      {"trailing whitespace of every kind", "a b \t\v\f\r\n"},
      {"separators only", " \t \n"},
      {"no last newline", "a\tb c"},
      {"high bytes", "\xff\x80 \x7f\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_graph_input(c.input), "");
  }
}

}  // namespace
}  // namespace graphinv_test
