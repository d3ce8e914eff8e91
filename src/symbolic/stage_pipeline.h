// The run's stages up to the matrix, in the order the driver runs them:
// read, index, build. The driver, graphinv_reference, the tests and the
// benchmarks all go through these.
#ifndef GRAPHINV_SYMBOLIC_STAGE_PIPELINE_H_
#define GRAPHINV_SYMBOLIC_STAGE_PIPELINE_H_

#include <istream>
#include <string>

#include <ginac/ginac.h>

#include "graph_input/graph_types.h"

namespace graphinv {

// What the run holds between its stages, up to the matrix, in order of
// creation (so released in reverse).
struct stage_data {
  node_names names;  // sorted and distinct once indexed
  edge_lines lines;
  names_map index;   // empty until indexed
};

// Reads `in`, or `text`, to its end as the run's reading stage does; throws
// input_refused for a refused line.
stage_data read_graph(std::istream& in);
stage_data read_graph(const std::string& text);

// Numbers the names of `graph`, read but not yet indexed, into graph.index;
// writes the stage's progress line (and with `verbose` the names).
void index_graph(stage_data& graph, bool verbose);

// Returns the matrix of an indexed `graph`, built as the run builds it.
GiNaC::matrix build_matrix(const stage_data& graph, bool verbose);

// Reads, indexes and builds `text`, writing the stages' progress lines.
GiNaC::matrix matrix_of(const std::string& text);

}  // namespace graphinv

#endif  // GRAPHINV_SYMBOLIC_STAGE_PIPELINE_H_
