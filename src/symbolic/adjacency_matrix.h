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

// Returns the n-by-n matrix holding, for every entry of `lines`, a fresh
// symbol named edge_symbol_name(token 0, token 1) at (index of token 0,
// index of token 1), a later entry replacing an earlier one; -1 on the
// diagonal, 0 elsewhere. Writes "Building the adjacency matrix" to standard
// output once the matrix exists; with `verbose` it writes each row to
// std::cerr as soon as its diagonal element is set. Every token of `lines`
// must be a key of `index`, and every entry must hold two tokens or more.
// Throws input_refused, before writing anything, when n exceeds max_nodes;
// throws stream_failure as soon as a write to standard output or std::cerr
// fails, leaving the rest of the dump unwritten.
GiNaC::matrix build_adjacency_matrix(const edge_lines& lines, const names_map& index,
                                     std::uint64_t n, bool verbose);

}  // namespace graphinv

#endif  // GRAPHINV_SYMBOLIC_ADJACENCY_MATRIX_H_
