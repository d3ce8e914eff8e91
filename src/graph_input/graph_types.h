// The data that the run's stages hand from one to the next.
#ifndef GRAPHINV_GRAPH_INPUT_GRAPH_TYPES_H_
#define GRAPHINV_GRAPH_INPUT_GRAPH_TYPES_H_

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace graphinv {

// The tokens of one input line, left to right. Never empty; a token may be
// the empty string and never holds a tab, a space or a newline.
using line_tokens = std::vector<std::string>;

// One entry per kept input line, in input order. Tokens 0 and 1 of each
// entry are the edge's source and target; every entry holds at least two.
using edge_lines = std::vector<line_tokens>;

// Every token of every kept line in reading order, duplicates included,
// until build_names_map sorts and de-duplicates it in place.
using node_names = std::list<std::string>;

// Node name to index, 0 to n-1 in ascending byte order of the names.
using names_map = std::map<std::string, std::uint64_t>;

}  // namespace graphinv

#endif  // GRAPHINV_GRAPH_INPUT_GRAPH_TYPES_H_
