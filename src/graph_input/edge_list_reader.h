// Reading the edge list: one edge per line, tokens cut at every tab or space.
#ifndef GRAPHINV_GRAPH_INPUT_EDGE_LIST_READER_H_
#define GRAPHINV_GRAPH_INPUT_EDGE_LIST_READER_H_

#include <cstdio>
#include <istream>

#include "graph_input/graph_types.h"

namespace graphinv {

// Reads `in` line by line until it can give no further line and appends, for
// every line, its tokens to `lines` and each token to `names`. Trailing
// whitespace (classic locale) is removed first; every single tab or space then
// separates two tokens, so adjacent separators enclose an empty token.
// A line that is empty once trimmed is skipped. A line that holds one token
// throws input_refused naming its line number (counted from 1, blank lines
// included); what was appended before stays. An error raised while reading
// (std::bad_alloc above all) passes out unchanged instead of ending the input.
void read_edge_lines(std::istream& in, edge_lines& lines, node_names& names);

// Throws std::runtime_error("cannot read standard input: <reason>") when a
// read on `file` has failed (its error indicator is set); the reason comes
// from errno, which the failed read left behind. Returns when all is well.
void check_read_error(std::FILE* file);

}  // namespace graphinv

#endif  // GRAPHINV_GRAPH_INPUT_EDGE_LIST_READER_H_
