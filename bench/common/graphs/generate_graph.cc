// graphinv_generate_graph FAMILY NODES [SEED]: writes the family's edge list
// to standard output, for the peers, the whole-program timings and examples.
// Exits with 2 on a wrong command line (the project's usage status) or a
// failed write.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "graph_families.h"

namespace {

constexpr std::uint64_t default_seed = 1;
constexpr int status_failed = 2;

int usage() {
  std::string families;
  for (graphinv_bench::graph_family family : graphinv_bench::all_families()) {
    families += " " + graphinv_bench::family_name(family);
  }
  std::fprintf(stderr, "usage: graphinv_generate_graph FAMILY NODES [SEED]\nfamilies:%s\n",
               families.c_str());
  return status_failed;
}

std::uint64_t parse_count(const std::string& text) {
  std::size_t used = 0;
  const unsigned long long value = std::stoull(text, &used);
  if (used != text.size() || text[0] == '-') throw std::invalid_argument("not a count: " + text);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) return usage();
  const auto family = graphinv_bench::family_from_name(argv[1]);
  if (!family) return usage();
  try {
    const std::uint64_t nodes = parse_count(argv[2]);
    const std::uint64_t seed = argc == 4 ? parse_count(argv[3]) : default_seed;
    const std::string text =
        graphinv_bench::edge_list_text(graphinv_bench::generate_family(*family, nodes, seed));
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout)) {
      std::perror("graphinv_generate_graph: cannot write standard output");
      return status_failed;
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "graphinv_generate_graph: %s\n", failure.what());
    return status_failed;
  }
  return 0;
}
