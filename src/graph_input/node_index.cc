#include "graph_input/node_index.h"

#include <cstdint>
#include <limits>
#include <string>

#include "io/checked_writes.h"
#include "io/failures.h"

namespace graphinv {
namespace {

constexpr std::uint64_t max_distinct_names = std::numeric_limits<std::int32_t>::max();

}  // namespace

names_map build_names_map(node_names& names, bool verbose) {
  // std::string compares through char_traits<char>, which orders bytes as
  // unsigned values over the full length: exactly the byte order wanted.
  names.sort();
  names.unique();
  if (names.size() > max_distinct_names) {
    throw input_refused("too many distinct names: " + std::to_string(names.size()) + " (at most " +
                        std::to_string(max_distinct_names) + ")");
  }

  names_map index;
  std::int32_t next_index = 0;
  put_line("Building the names_map");
  for (const std::string& name : names) {
    if (verbose) print_output("%s ", name.c_str());
    // Never negative: the refusal above keeps it within the counter's range.
    index.emplace_hint(index.end(), name, static_cast<std::uint64_t>(next_index));
    ++next_index;
  }
  if (verbose) put_character('\n');
  return index;
}

}  // namespace graphinv
