// Builds the adjacency matrix of a small edge list given as text.
#ifndef GRAPHINV_TESTS_SYMBOLIC_GRAPH_FIXTURE_H_
#define GRAPHINV_TESTS_SYMBOLIC_GRAPH_FIXTURE_H_

#include <sstream>
#include <string>

#include <ginac/ginac.h>
#include <gtest/gtest.h>

#include "graph_input/edge_list_reader.h"
#include "graph_input/node_index.h"
#include "symbolic/adjacency_matrix.h"

namespace graphinv {

struct built_graph {
  names_map index;
  GiNaC::matrix matrix;
  std::string standard_output;
  std::string standard_error;
};

// Reads, indexes and builds `edge_list` as the program does, capturing what
// the stages write.
inline built_graph build_graph(const std::string& edge_list, bool verbose = false) {
  std::istringstream in(edge_list);
  edge_lines lines;
  node_names names;
  read_edge_lines(in, lines, names);
  built_graph graph;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  graph.index = build_names_map(names, false);
  graph.matrix = build_adjacency_matrix(lines, graph.index, names.size(), verbose);
  graph.standard_error = testing::internal::GetCapturedStderr();
  graph.standard_output = testing::internal::GetCapturedStdout();
  return graph;
}

}  // namespace graphinv

#endif  // GRAPHINV_TESTS_SYMBOLIC_GRAPH_FIXTURE_H_
