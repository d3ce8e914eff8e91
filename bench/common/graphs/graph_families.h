// Reproducible graph families for the benchmarks: each family at any size,
// the random one fixed by its seed.
#ifndef GRAPHINV_BENCH_GRAPH_FAMILIES_H_
#define GRAPHINV_BENCH_GRAPH_FAMILIES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace graphinv_bench {

enum class graph_family {
  cycle,                // v0 -> v1 -> ... -> v(n-1) -> v0
  chain,                // v0 -> v1 -> ... -> v(n-1)
  bidirectional_chain,  // the chain with every edge in both directions
  grid,                 // k-by-k grid, n = k*k, each neighbour pair in both directions
  star,                 // hub v0 and every other node, in both directions
  complete,             // every ordered pair of distinct nodes
  random_sparse,        // every node to two distinct other nodes drawn at random
};

struct edge {
  std::string source;
  std::string target;
};

// Every family, in the order above.
const std::vector<graph_family>& all_families();

// The family's name as used on command lines and in reports ("cycle",
// "bidirectional_chain", ...).
std::string family_name(graph_family family);

// The family named `name`, or nothing when no family has that name.
std::optional<graph_family> family_from_name(const std::string& name);

// The name of node `index` in a graph of `nodes` nodes: "v" and the index
// padded with zeros to the width of nodes - 1, so that byte order of the
// names is numeric order of the indices.
std::string node_name(std::uint64_t index, std::uint64_t nodes);

// The edges of `family` on `nodes` nodes, in a fixed order. `seed` fixes the
// draws of random_sparse and is ignored by the other families. Throws
// std::invalid_argument when the family has no graph of that size: fewer
// than 2 nodes (3 for random_sparse), or a grid whose node count is not a
// square.
std::vector<edge> generate_family(graph_family family, std::uint64_t nodes, std::uint64_t seed);

// The edge list as the program reads it: "source target\n" per edge.
std::string edge_list_text(const std::vector<edge>& edges);

}  // namespace graphinv_bench

#endif  // GRAPHINV_BENCH_GRAPH_FAMILIES_H_
