// Reading the edge list: one edge per line, tokens cut at every tab or space.
#ifndef GRAPHINV_GRAPH_INPUT_EDGE_LIST_READER_H_
#define GRAPHINV_GRAPH_INPUT_EDGE_LIST_READER_H_

#include <istream>

#include "graph_input/graph_types.h"

namespace graphinv {

// Reads `in` to its end, appending each line's tokens to `lines` and every
// token to `names`: trailing whitespace (classic locale) is trimmed, each
// single tab or space separates two tokens, and blank lines are skipped.
// Throws input_refused naming a line of one token (counted from 1); an error
// raised while reading passes out, and the line it cut short is not kept.
void read_edge_lines(std::istream& in, edge_lines& lines, node_names& names);

}  // namespace graphinv

#endif  // GRAPHINV_GRAPH_INPUT_EDGE_LIST_READER_H_
