// Numbering the distinct node names in ascending byte order.
#ifndef GRAPHINV_GRAPH_INPUT_NODE_INDEX_H_
#define GRAPHINV_GRAPH_INPUT_NODE_INDEX_H_

#include "graph_input/graph_types.h"

namespace graphinv {

// Sorts `names` in ascending byte order and removes duplicates in place,
// writes "Building the names_map" to standard output and returns the map
// from each name to its position in the sorted list. With `verbose` it also
// lists every name, each followed by one space (printed up to its first zero
// byte), and ends the listing with a newline. Throws input_refused, before
// writing anything, when there are more distinct names than a signed 32-bit
// counter can number, and stream_failure as soon as a write to standard
// output fails.
names_map build_names_map(node_names& names, bool verbose);

}  // namespace graphinv

#endif  // GRAPHINV_GRAPH_INPUT_NODE_INDEX_H_
