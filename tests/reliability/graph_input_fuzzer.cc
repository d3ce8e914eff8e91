// libFuzzer entry: arbitrary bytes through reading and indexing; a broken
// invariant is reported and ends the run as a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "reliability/graph_input_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string problem = graphinv_test::check_graph_input(input);
  if (!problem.empty()) {
    std::fprintf(stderr, "graph input invariant broken: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
