// Builds the adjacency matrix of a small edge list given as text.
#ifndef GRAPHINV_TESTS_SYMBOLIC_GRAPH_FIXTURE_H_
#define GRAPHINV_TESTS_SYMBOLIC_GRAPH_FIXTURE_H_

#include <string>

#include <ginac/ginac.h>

#include "support/captured_output.h"
#include "symbolic/stage_pipeline.h"

namespace graphinv {

struct built_graph {
  GiNaC::matrix matrix;
  std::string standard_output;
  std::string standard_error;
};

// Reads, indexes and builds `edge_list` as the program does, capturing what
// the stages write.
inline built_graph build_graph(const std::string& edge_list, bool verbose = false) {
  stage_data stages = read_graph(edge_list);
  built_graph graph;
  graphinv_test::captured_output standard_output(1);
  graphinv_test::captured_output standard_error(2);
  index_graph(stages, false);
  graph.matrix = build_matrix(stages, verbose);
  graph.standard_error = standard_error.finish();
  graph.standard_output = standard_output.finish();
  return graph;
}

}  // namespace graphinv

#endif  // GRAPHINV_TESTS_SYMBOLIC_GRAPH_FIXTURE_H_
