// Reading the edge list: one edge per line, tokens cut at every tab or space.
#ifndef GRAPHINV_GRAPH_INPUT_EDGE_LIST_READER_H_
#define GRAPHINV_GRAPH_INPUT_EDGE_LIST_READER_H_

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
// (std::bad_alloc, or a read error that the stream's buffer throws) passes
// out unchanged instead of ending the input, and the line it interrupted is
// not kept. A buffer that reports a read error as the end of input cannot
// be told from one that has reached it.
void read_edge_lines(std::istream& in, edge_lines& lines, node_names& names);

}  // namespace graphinv

#endif  // GRAPHINV_GRAPH_INPUT_EDGE_LIST_READER_H_
