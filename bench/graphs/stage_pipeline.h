// Reading, indexing and building the matrix of an edge list held in memory,
// for the tests and the benchmarks; the driver calls the stages itself.
#ifndef GRAPHINV_BENCH_GRAPHS_STAGE_PIPELINE_H_
#define GRAPHINV_BENCH_GRAPHS_STAGE_PIPELINE_H_

#include <istream>
#include <string>

#include <ginac/ginac.h>

#include "graph_input/graph_types.h"

namespace graphinv_bench {

// What the run holds between its stages, up to the matrix.
struct stage_data {
  graphinv::edge_lines lines;
  graphinv::node_names names;  // sorted and distinct once indexed
  graphinv::names_map index;   // empty until indexed
};

// Reads `in`, or `text`, to its end as the run's reading stage does.
stage_data read_graph(std::istream& in);
stage_data read_graph(const std::string& text);

// Numbers the names of `graph`, read but not yet indexed, into graph.index.
void index_graph(stage_data& graph, bool verbose);

// Returns the matrix of an indexed `graph`, built as the run builds it.
GiNaC::matrix build_matrix(const stage_data& graph, bool verbose);

// Reads, indexes and builds `text` quietly.
GiNaC::matrix matrix_of(const std::string& text);

}  // namespace graphinv_bench

#endif  // GRAPHINV_BENCH_GRAPHS_STAGE_PIPELINE_H_
