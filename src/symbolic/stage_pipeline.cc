/*
 * Carries one stage_data through reading, indexing and matrix building. The order matters:
 * building takes both the index and its size from what indexing leaves behind.
 */
#include "symbolic/stage_pipeline.h"

#include <sstream>

#include "graph_input/edge_list_reader.h"
#include "graph_input/node_index.h"
#include "symbolic/adjacency_matrix.h"

namespace graphinv {

stage_data read_graph(std::istream& in) {
  stage_data graph;
  read_edge_lines(in, graph.lines, graph.names);
  return graph;
}

stage_data read_graph(const std::string& text) {
  std::istringstream in(text);
  return read_graph(in);
}

// Changes graph.names too: for "a b\nb a\n" its four entries become two, which build_matrix then
// passes as n.
void index_graph(stage_data& graph, bool verbose) {
  graph.index = build_names_map(graph.names, verbose);
}

GiNaC::matrix build_matrix(const stage_data& graph, bool verbose) {
  // n is the number of distinct names, as the run passes it.
  return build_adjacency_matrix(graph.lines, graph.index, graph.names.size(), verbose);
}

GiNaC::matrix matrix_of(const std::string& text) {
  stage_data graph = read_graph(text);
  index_graph(graph, false);
  return build_matrix(graph, false);
}

}  // namespace graphinv
