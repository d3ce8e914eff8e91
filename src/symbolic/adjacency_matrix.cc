/*
 * Turns the edge lines and the name index into a square symbolic matrix with one row and one
 * column per node. The size is checked before the matrix is allocated; then the edge symbols are
 * placed and the diagonal is set after them. A verbose run dumps each row as soon as its diagonal
 * is in.
 */
#include "symbolic/adjacency_matrix.h"

#include <iomanip>
#include <iostream>
#include <string>

#include "io/checked_writes.h"
#include "io/failures.h"

namespace graphinv {
namespace {

void refuse_if_too_many_nodes(std::uint64_t n) {
  if (n <= max_nodes) return;
  throw input_refused("too many nodes: " + std::to_string(n) + " (at most " +
                      std::to_string(max_nodes) + ")");
}

void place_edge_symbols(GiNaC::matrix& matrix, const edge_lines& lines, const names_map& index) {
  for (const line_tokens& tokens : lines) {
    const std::string& source = tokens[0];
    const std::string& target = tokens[1];
    // GiNaC tells symbols apart by identity, not by name: edges a_b to c and a to b_c both print
    // r_a_b_c yet stay distinct.
    const GiNaC::ex symbol = GiNaC::symbol(edge_symbol_name(source, target));
    // Indices are below n, which is at most max_nodes: they fit in 32 bits.
    const auto column = static_cast<unsigned>(index.at(target));
    const auto row = static_cast<unsigned>(index.at(source));
    matrix(row, column) = symbol;
  }
}

void dump_row(const GiNaC::matrix& matrix, unsigned row) {
  for (unsigned column = 0; column < matrix.cols(); ++column) {
    write_error_stream(
        [&](std::ostream& out) { out << std::setw(16) << matrix(row, column) << "\t"; });
  }
  write_error_stream([](std::ostream& out) { out << std::endl; });
}

}  // namespace

std::string edge_symbol_name(const std::string& source, const std::string& target) {
  return "r_" + source + "_" + target;
}

GiNaC::matrix build_adjacency_matrix(const edge_lines& lines, const names_map& index,
                                     std::uint64_t n, bool verbose) {
  refuse_if_too_many_nodes(n);
  const auto size = static_cast<unsigned>(n);  // n <= max_nodes: fits in 32 bits
  GiNaC::matrix matrix(size, size);
  put_line("Building the adjacency matrix");
  place_edge_symbols(matrix, lines, index);
  for (unsigned i = 0; i < matrix.cols(); ++i) {
    // Set after the edges, so the line "a a" still leaves -1 on the diagonal. Row i is final from
    // here on.
    matrix(i, i) = GiNaC::ex(-1);
    if (verbose) dump_row(matrix, i);
  }
  return matrix;
}

}  // namespace graphinv
