/*
 * Turns a family and a node count into a list of named edges, and that list into text.
 * generate_family checks the size first, then works on plain integer indices and passes each pair
 * to an edge_sink, which turns indices into padded names. One table ties each enumerator to its
 * spelling and serves the lookups in both directions as well as the list of families. Only the
 * random family uses the seed, through an engine created afresh for each call, so calls share no
 * generator state.
 */
#include "graph_families.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace graphinv_bench {
namespace {

struct family_entry {
  graph_family family;
  const char* name;
};

// The order here is the order all_families returns. A family without a row has no name:
// family_name throws for it.
const family_entry family_table[] = {
    {graph_family::cycle, "cycle"},
    {graph_family::chain, "chain"},
    {graph_family::bidirectional_chain, "bidirectional_chain"},
    {graph_family::grid, "grid"},
    {graph_family::star, "star"},
    {graph_family::complete, "complete"},
    {graph_family::random_sparse, "random_sparse"},
};

// A draw in [0, bound) from the engine's raw output, by rejection, so that
// the sequence depends only on mt19937_64, whose output the language fixes
// (the standard distributions may differ between library implementations).
std::uint64_t uniform_below(std::mt19937_64& engine, std::uint64_t bound) {
  // The largest multiple of bound that fits, so that every remainder is equally likely. For bound
  // 10 it ends in ...610, and the six draws from there up to UINT64_MAX are thrown away. bound
  // must not be 0.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  std::uint64_t draw = engine();
  while (draw >= limit) draw = engine();
  return draw % bound;
}

class edge_sink {
 public:
  explicit edge_sink(std::uint64_t nodes) : nodes_(nodes) {}
  void add(std::uint64_t source, std::uint64_t target) {
    edges_.push_back({node_name(source, nodes_), node_name(target, nodes_)});
  }
  void add_both(std::uint64_t a, std::uint64_t b) {
    add(a, b);
    add(b, a);
  }
  // Moves the edges out, so it is the last call on a sink.
  std::vector<edge> take() { return std::move(edges_); }

 private:
  std::uint64_t nodes_;
  std::vector<edge> edges_;
};

std::uint64_t grid_side(std::uint64_t nodes) {
  auto side = static_cast<std::uint64_t>(std::llround(std::sqrt(static_cast<double>(nodes))));
  // The rounded root is checked in integers: 10 nodes give side 3, and 9 is not 10, so it throws.
  if (side * side != nodes) {
    throw std::invalid_argument("grid: node count " + std::to_string(nodes) + " is not a square");
  }
  return side;
}

void add_grid(edge_sink& sink, std::uint64_t nodes) {
  const std::uint64_t side = grid_side(nodes);
  for (std::uint64_t row = 0; row < side; ++row) {
    for (std::uint64_t column = 0; column < side; ++column) {
      const std::uint64_t here = row * side + column;
      // Looking only right and down meets each neighbour pair once; add_both supplies the way
      // back.
      if (column + 1 < side) sink.add_both(here, here + 1);
      if (row + 1 < side) sink.add_both(here, here + side);
    }
  }
}

void add_random_sparse(edge_sink& sink, std::uint64_t nodes, std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  for (std::uint64_t source = 0; source < nodes; ++source) {
    // Targets drawn among the nodes - 1 others, the second among the rest.
    std::uint64_t first = uniform_below(engine, nodes - 1);
    std::uint64_t second = uniform_below(engine, nodes - 2);
    // This shift must compare with first before first itself is shifted. With 5 nodes, source 1
    // and draws 1 and 1, second becomes 2, then stepping over the source makes them 2 and 3.
    if (second >= first) ++second;
    if (first >= source) ++first;
    if (second >= source) ++second;
    sink.add(source, first);
    sink.add(source, second);
  }
}

void check_size(graph_family family, std::uint64_t nodes) {
  // With 2 nodes the second draw of random_sparse would have bound 0, a division by zero.
  const std::uint64_t least = family == graph_family::random_sparse ? 3 : 2;
  if (nodes < least) {
    throw std::invalid_argument(family_name(family) + ": needs at least " + std::to_string(least) +
                                " nodes, got " + std::to_string(nodes));
  }
}

}  // namespace

const std::vector<graph_family>& all_families() {
  static const std::vector<graph_family> families = [] {
    std::vector<graph_family> list;
    for (const family_entry& entry : family_table) list.push_back(entry.family);
    return list;
  }();
  return families;
}

std::string family_name(graph_family family) {
  for (const family_entry& entry : family_table) {
    if (entry.family == family) return entry.name;
  }
  throw std::invalid_argument("unknown graph family");
}

std::optional<graph_family> family_from_name(const std::string& name) {
  for (const family_entry& entry : family_table) {
    if (name == entry.name) return entry.family;
  }
  return std::nullopt;
}

std::string node_name(std::uint64_t index, std::uint64_t nodes) {
  // 11 nodes give width 2, so index 3 is "v03"; the test keeps nodes - 1 from wrapping at 0.
  const std::size_t width = nodes > 1 ? std::to_string(nodes - 1).size() : 1;
  std::string digits = std::to_string(index);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return "v" + digits;
}

std::vector<edge> generate_family(graph_family family, std::uint64_t nodes, std::uint64_t seed) {
  check_size(family, nodes);
  edge_sink sink(nodes);
  switch (family) {
    case graph_family::cycle:
      // The remainder sends the last node back to 0.
      for (std::uint64_t i = 0; i < nodes; ++i) sink.add(i, (i + 1) % nodes);
      break;
    case graph_family::chain:
      for (std::uint64_t i = 0; i + 1 < nodes; ++i) sink.add(i, i + 1);
      break;
    case graph_family::bidirectional_chain:
      for (std::uint64_t i = 0; i + 1 < nodes; ++i) sink.add_both(i, i + 1);
      break;
    case graph_family::grid:
      add_grid(sink, nodes);
      break;
    case graph_family::star:
      for (std::uint64_t i = 1; i < nodes; ++i) sink.add_both(0, i);
      break;
    case graph_family::complete:
      for (std::uint64_t i = 0; i < nodes; ++i) {
        for (std::uint64_t j = 0; j < nodes; ++j) {
          if (i != j) sink.add(i, j);
        }
      }
      break;
    case graph_family::random_sparse:
      add_random_sparse(sink, nodes, seed);
      break;
  }
  return sink.take();
}

std::string edge_list_text(const std::vector<edge>& edges) {
  std::string text;
  for (const edge& e : edges) {
    text += e.source;
    text += ' ';
    text += e.target;
    text += '\n';
  }
  return text;
}

}  // namespace graphinv_bench
