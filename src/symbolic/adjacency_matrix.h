// Building the symbolic matrix E - I of the graph.
#ifndef GRAPHINV_SYMBOLIC_ADJACENCY_MATRIX_H_
#define GRAPHINV_SYMBOLIC_ADJACENCY_MATRIX_H_

#include <cstdint>
#include <string>

#include <ginac/ginac.h>

#include "graph_input/graph_types.h"

namespace graphinv {

// The largest node count whose n*n element store GiNaC can size in its
// unsigned 32-bit arithmetic.
constexpr std::uint64_t max_nodes = 65535;

// "r_" + source + "_" + target, joined as they stand.
std::string edge_symbol_name(const std::string& source, const std::string& target);

// Returns the n-by-n matrix with a fresh symbol edge_symbol_name(source,
// target) at (index of source, index of target) for each entry of `lines`, a
// later one replacing an earlier one, -1 on the diagonal and 0 elsewhere;
// writes its progress line, and with `verbose` dumps the rows to std::cerr.
// Every token of `lines` must be a key of `index`. Throws input_refused,
// before writing, when n exceeds max_nodes.
GiNaC::matrix build_adjacency_matrix(const edge_lines& lines, const names_map& index,
                                     std::uint64_t n, bool verbose);

}  // namespace graphinv

#endif  // GRAPHINV_SYMBOLIC_ADJACENCY_MATRIX_H_
