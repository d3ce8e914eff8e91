#include "graph_families.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace graphinv_bench {
namespace {

using edge_pair = std::pair<std::string, std::string>;

std::vector<edge_pair> pairs_of(const std::vector<edge>& edges) {
  std::vector<edge_pair> pairs;
  for (const edge& e : edges) pairs.emplace_back(e.source, e.target);
  return pairs;
}

TEST(GraphFamilies, NamesRoundTrip) {
  for (graph_family family : all_families()) {
    const std::string name = family_name(family);
    const auto found = family_from_name(name);
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(*found, family) << name;
  }
  EXPECT_FALSE(family_from_name("").has_value());
  EXPECT_FALSE(family_from_name("Cycle").has_value());
}

// The family names as the generator's users spell them (on its command line
// and in the benchmark scripts' graph lists, which this does not read):
// renaming a family in the code fails here rather than in a benchmark run.
// Each must give a family and a graph of its own, and every family a name.
TEST(GraphFamilies, EverySpelledNameGivesAFamilyAndAGraphOfItsOwn) {
  static const char* const spelled_names[] = {
      "cycle", "chain", "bidirectional_chain", "grid", "star", "complete", "random_sparse",
  };
  std::set<graph_family> families;
  std::set<std::vector<edge_pair>> graphs;
  for (const char* name : spelled_names) {
    SCOPED_TRACE(name);
    const auto found = family_from_name(name);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(families.insert(*found).second) << "named twice";
    // Nine nodes: a square, so that every family has a graph of that size.
    EXPECT_TRUE(graphs.insert(pairs_of(generate_family(*found, 9, 1))).second)
        << "the same graph as another family";
  }
  const std::set<graph_family> generated(all_families().begin(), all_families().end());
  EXPECT_EQ(families, generated);
}

TEST(GraphFamilies, NodeNamesSortInIndexOrder) {
  static const struct {
    std::uint64_t index;
    std::uint64_t nodes;
    const char* expected;
  } cases[] = {
      {0, 2, "v0"},      {9, 10, "v9"},       {0, 11, "v00"},     {10, 11, "v10"},
      {5, 1000, "v005"}, {999, 1000, "v999"}, {7, 1001, "v0007"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(node_name(c.index, c.nodes), c.expected) << c.index << " of " << c.nodes;
  }
  for (const std::uint64_t nodes : {10u, 11u, 101u}) {
    for (std::uint64_t i = 0; i + 1 < nodes; ++i) {
      EXPECT_LT(node_name(i, nodes), node_name(i + 1, nodes)) << i << " of " << nodes;
    }
  }
}

TEST(GraphFamilies, SmallGraphsHaveTheirEdges) {
  static const struct {
    const char* name;
    graph_family family;
    std::uint64_t nodes;
    std::vector<edge_pair> expected;
  } cases[] = {
      {"cycle of 3", graph_family::cycle, 3, {{"v0", "v1"}, {"v1", "v2"}, {"v2", "v0"}}},
      {"chain of 3", graph_family::chain, 3, {{"v0", "v1"}, {"v1", "v2"}}},
      {"bidirectional chain of 3",
       graph_family::bidirectional_chain,
       3,
       {{"v0", "v1"}, {"v1", "v0"}, {"v1", "v2"}, {"v2", "v1"}}},
      // Row-major 2-by-2: v0 v1 / v2 v3.
      {"grid of 4",
       graph_family::grid,
       4,
       {{"v0", "v1"},
        {"v1", "v0"},
        {"v0", "v2"},
        {"v2", "v0"},
        {"v1", "v3"},
        {"v3", "v1"},
        {"v2", "v3"},
        {"v3", "v2"}}},
      {"star of 3",
       graph_family::star,
       3,
       {{"v0", "v1"}, {"v1", "v0"}, {"v0", "v2"}, {"v2", "v0"}}},
      {"complete on 3",
       graph_family::complete,
       3,
       {{"v0", "v1"}, {"v0", "v2"}, {"v1", "v0"}, {"v1", "v2"}, {"v2", "v0"}, {"v2", "v1"}}},
      // With three nodes each node's two distinct other nodes are forced.
      {"random sparse on 3",
       graph_family::random_sparse,
       3,
       {{"v0", "v1"}, {"v0", "v2"}, {"v1", "v0"}, {"v1", "v2"}, {"v2", "v0"}, {"v2", "v1"}}},
  };
  for (const auto& c : cases) {
    std::vector<edge_pair> edges = pairs_of(generate_family(c.family, c.nodes, 1));
    std::vector<edge_pair> expected = c.expected;
    if (c.family == graph_family::random_sparse) {
      // The order of each node's two targets is the draw's; compare as sets.
      std::sort(edges.begin(), edges.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(edges, expected) << c.name;
  }
}

// Out-degree of every node, and whether any edge is a loop or repeated.
struct degree_profile {
  std::map<std::string, std::uint64_t> out_degree;
  std::set<std::string> nodes;
  bool has_loop = false;
  bool has_repeat = false;
};

degree_profile profile_of(const std::vector<edge>& edges) {
  degree_profile profile;
  std::set<edge_pair> seen;
  for (const edge& e : edges) {
    ++profile.out_degree[e.source];
    profile.nodes.insert(e.source);
    profile.nodes.insert(e.target);
    profile.has_loop = profile.has_loop || e.source == e.target;
    profile.has_repeat = profile.has_repeat || !seen.insert({e.source, e.target}).second;
  }
  return profile;
}

TEST(GraphFamilies, LargerGraphsHaveTheFamilyShape) {
  static const struct {
    graph_family family;
    std::uint64_t nodes;
    std::size_t edges;       // counted from the family's definition
    std::size_t nodes_seen;  // nodes touched by some edge
  } cases[] = {
      {graph_family::cycle, 50, 50, 50},
      {graph_family::chain, 50, 49, 50},
      {graph_family::bidirectional_chain, 50, 98, 50},
      {graph_family::grid, 49, 4 * 7 * 6, 49},  // 2 directions, 2 axes, 7 rows of 6 pairs
      {graph_family::star, 50, 98, 50},
      {graph_family::complete, 12, 12 * 11, 12},
      {graph_family::random_sparse, 50, 100, 50},
  };
  for (const auto& c : cases) {
    const std::string name = family_name(c.family);
    const std::vector<edge> edges = generate_family(c.family, c.nodes, 7);
    const degree_profile profile = profile_of(edges);
    EXPECT_EQ(edges.size(), c.edges) << name;
    EXPECT_EQ(profile.nodes.size(), c.nodes_seen) << name;
    EXPECT_FALSE(profile.has_loop) << name;
    EXPECT_FALSE(profile.has_repeat) << name;
    if (c.family == graph_family::random_sparse) {
      for (const auto& [node, degree] : profile.out_degree) EXPECT_EQ(degree, 2u) << node;
    }
  }
}

TEST(GraphFamilies, RandomSparseIsFixedBySeed) {
  const auto first = pairs_of(generate_family(graph_family::random_sparse, 40, 3));
  EXPECT_EQ(first, pairs_of(generate_family(graph_family::random_sparse, 40, 3)));
  EXPECT_NE(first, pairs_of(generate_family(graph_family::random_sparse, 40, 4)));
  // The other families ignore the seed.
  EXPECT_EQ(pairs_of(generate_family(graph_family::cycle, 5, 3)),
            pairs_of(generate_family(graph_family::cycle, 5, 4)));
}

TEST(GraphFamilies, RefusesSizesWithoutAGraph) {
  static const struct {
    graph_family family;
    std::uint64_t nodes;
  } cases[] = {
      {graph_family::cycle, 0},         {graph_family::cycle, 1}, {graph_family::complete, 1},
      {graph_family::random_sparse, 2}, {graph_family::grid, 5},  {graph_family::grid, 8},
      {graph_family::grid, 1},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(generate_family(c.family, c.nodes, 1), std::invalid_argument)
        << family_name(c.family) << " " << c.nodes;
  }
}

TEST(GraphFamilies, EdgeListTextIsOneLinePerEdge) {
  EXPECT_EQ(edge_list_text({}), "");
  EXPECT_EQ(edge_list_text({{"a", "b"}, {"b", "a"}}), "a b\nb a\n");
  EXPECT_EQ(edge_list_text(generate_family(graph_family::chain, 3, 1)), "v0 v1\nv1 v2\n");
}

}  // namespace
}  // namespace graphinv_bench
