// What reading and indexing must guarantee for any input bytes at all;
// shared by the fuzzer and by the test that replays its seed corpus.
#ifndef GRAPHINV_TESTS_RELIABILITY_GRAPH_INPUT_INVARIANTS_H_
#define GRAPHINV_TESTS_RELIABILITY_GRAPH_INPUT_INVARIANTS_H_

#include <string>

namespace graphinv_test {

// Runs read_edge_lines on `input` and, unless it refuses the input,
// build_names_map, quiet and verbose, on the names it read, and checks:
// - the kept lines and their tokens are those of the model of the format
//   (support/input_model.h), up to the first line of one token, which and
//   only which makes reading refuse the input, with the message that names
//   that line's number;
// - the names read are every token of every kept line in reading order;
// - the indexed names are strictly ascending in byte order, are exactly the
//   distinct tokens, and the map gives them the indices 0 to n-1 in order;
// - every token of every kept line is a key of the map;
// - reading writes nothing to standard output, a refused input therefore
//   nothing at all; quiet indexing writes its line alone and verbose
//   indexing its line and the listing exactly, both giving the same map.
// Returns a description of the first violation found, or "" for none.
std::string check_graph_input(const std::string& input);

}  // namespace graphinv_test

#endif  // GRAPHINV_TESTS_RELIABILITY_GRAPH_INPUT_INVARIANTS_H_
