/*
 * Runs reading and indexing on one input and returns a description of the first difference from
 * the model of the format, or an empty string. check_graph_input settles whether the input is
 * refused, has check_reading compare lines and names, then indexes the names twice and passes the
 * verbose result to check_index. The order matters, because indexing rearranges the names in place
 * and their reading order can only be checked before it.
 */
#include "reliability/graph_input_invariants.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include "graph_input/edge_list_reader.h"
#include "graph_input/graph_types.h"
#include "graph_input/node_index.h"
#include "io/failures.h"
#include "support/captured_output.h"
#include "support/expected_output.h"
#include "support/input_model.h"

namespace graphinv_test {
namespace {

using graphinv::edge_lines;
using graphinv::line_tokens;
using graphinv::names_map;
using graphinv::node_names;

std::string check_reading(const modelled_input& expected, const edge_lines& lines,
                          const node_names& names) {
  // Equal sizes make it valid to index both lists with the same i below.
  if (lines.size() != expected.kept.size()) return "wrong number of kept lines";
  node_names all_tokens;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != expected.kept[i]) return "line " + std::to_string(i) + ": wrong tokens";
    all_tokens.insert(all_tokens.end(), lines[i].begin(), lines[i].end());
  }
  return names == all_tokens ? "" : "names are not the tokens in reading order";
}

// Plain char may be signed, and then 0x80 would be -128 and sort before 'a', which is 97. As
// unsigned char it is 128 and sorts after it.
bool byte_less(const std::string& left, const std::string& right) {
  return std::lexicographical_compare(
      left.begin(), left.end(), right.begin(), right.end(),
      [](char a, char b) { return static_cast<unsigned char>(a) < static_cast<unsigned char>(b); });
}

std::string expected_listing(const node_names& names) {
  std::string listing = indexing_line;
  // Going through c_str() cuts the name at its first zero byte, as the listing does.
  for (const std::string& name : names) listing += std::string(name.c_str()) + " ";
  return listing + "\n";
}

std::string check_index(const edge_lines& lines, const node_names& names, const names_map& index,
                        const std::string& output) {
  std::set<std::string> distinct;
  for (const line_tokens& tokens : lines) distinct.insert(tokens.begin(), tokens.end());
  // Equal counts do not yet prove equal contents. That follows from the later checks together: the
  // names have no duplicates, they match the map's keys, and each distinct token is one of those
  // keys.
  if (names.size() != distinct.size()) return "indexed names are not the distinct tokens";
  // The negated comparison finds a neighbouring pair that is equal as well as one in falling
  // order, so duplicates are caught too.
  if (std::adjacent_find(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return !byte_less(a, b);
      }) != names.end()) {
    return "indexed names are not strictly ascending";
  }
  // The loop below advances `name` once per map entry, so a larger map would run it past the end
  // of the list.
  if (index.size() != names.size()) return "map size differs from the name count";
  std::uint64_t expected_position = 0;
  auto name = names.begin();
  for (const auto& [key, position] : index) {
    if (key != *name++ || position != expected_position++) return "map is not 0 to n-1 in order";
  }
  for (const std::string& token : distinct) {
    if (index.count(token) == 0) return "a token is not a key";
  }
  return output == expected_listing(names) ? "" : "wrong indexing output";
}

}  // namespace

std::string check_graph_input(const std::string& input) {
  const modelled_input expected = model_input(input);
  std::istringstream in(input);
  edge_lines lines;
  node_names names;
  std::string refusal;
  // Each capture is finished before the next begins, so the output of one call is not mixed with
  // that of another.
  captured_output reading_output(1);
  try {
    graphinv::read_edge_lines(in, lines, names);
  } catch (const graphinv::input_refused& error) {
    refusal = error.what();
  }
  if (!reading_output.finish().empty()) return "reading wrote to standard output";
  const bool refused = !refusal.empty();
  if (refused != (expected.refused_line != 0)) {
    return refused ? "refused a valid input" : "kept a bad line";
  }
  if (refused && refusal != one_name_refusal(expected.refused_line)) {
    return "refusal names the wrong line or says the wrong thing: " + refusal;
  }
  std::string problem = check_reading(expected, lines, names);
  // The lines before a refused one have been compared by now. A refused input ends here because
  // its names are not indexed.
  if (!problem.empty() || refused) return problem;

  // build_names_map changes its argument, so the quiet run gets a copy and the verbose run still
  // starts from the names as read.
  node_names quiet_names = names;
  captured_output quiet_output(1);
  const names_map quiet_index = graphinv::build_names_map(quiet_names, false);
  if (quiet_output.finish() != indexing_line) return "wrong output of the quiet indexing";
  captured_output indexing_output(1);
  const names_map index = graphinv::build_names_map(names, true);
  if (quiet_index != index) return "the quiet and the verbose indexing differ";
  return check_index(lines, names, index, indexing_output.finish());
}

}  // namespace graphinv_test
