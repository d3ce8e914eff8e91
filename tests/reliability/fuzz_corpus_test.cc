// Replays the fuzzer's seed corpus through the same invariant checks, so the
// checks run in every build and the seeds stay meaningful. The seeds are the
// one list of the edge cases of reading that the checks must accept.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "graph_input/edge_list_reader.h"
#include "graph_input/graph_types.h"
#include "io/failures.h"
#include "reliability/graph_input_invariants.h"

namespace graphinv_test {
namespace {

std::string file_content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool reading_refuses(const std::string& input) {
  std::istringstream in(input);
  graphinv::edge_lines lines;
  graphinv::node_names names;
  try {
    graphinv::read_edge_lines(in, lines, names);
  } catch (const graphinv::input_refused&) {
    return true;
  }
  return false;
}

// The checks take a different path for an input that reading refuses, so
// the corpus must hold seeds of both kinds.
TEST(FuzzCorpus, EverySeedKeepsTheInvariants) {
  int kept = 0, refused = 0;
  for (const auto& entry : std::filesystem::directory_iterator(GRAPHINV_FUZZ_CORPUS)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string seed = file_content(entry.path());
    EXPECT_EQ(check_graph_input(seed), "");
    ++(reading_refuses(seed) ? refused : kept);
  }
  EXPECT_GT(kept, 0) << "no seed that reading keeps in " << GRAPHINV_FUZZ_CORPUS;
  EXPECT_GT(refused, 0) << "no seed that reading refuses in " << GRAPHINV_FUZZ_CORPUS;
}

}  // namespace
}  // namespace graphinv_test
