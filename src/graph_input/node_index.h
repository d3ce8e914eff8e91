// Numbering the distinct node names in ascending byte order.
#ifndef GRAPHINV_GRAPH_INPUT_NODE_INDEX_H_
#define GRAPHINV_GRAPH_INPUT_NODE_INDEX_H_

#include "graph_input/graph_types.h"

namespace graphinv {

// Sorts `names` in byte order and removes duplicates in place, writes its
// progress line (and with `verbose` the names, each followed by a space) and
// returns each name's position in the sorted list. Throws input_refused,
// before writing, for more names than a signed 32-bit counter numbers.
names_map build_names_map(node_names& names, bool verbose);

}  // namespace graphinv

#endif  // GRAPHINV_GRAPH_INPUT_NODE_INDEX_H_
