/*
 * Checks that build_names_map sorts a list of names by bytes, removes duplicates, numbers the rest
 * from 0 and reports this on standard output. build() runs it with descriptor 1 captured and
 * returns the changed list, the map and the output together. names_by_index() then turns the map
 * round, so that a test can compare it with a plain sorted list.
 */
#include "graph_input/node_index.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/captured_output.h"
#include "support/expected_output.h"

namespace graphinv {
namespace {

struct index_result {
  node_names names;  // as build_names_map leaves it
  names_map index;
  std::string output;  // what it wrote to standard output
};

// The list is taken by value because build_names_map changes its argument in place; the changed
// copy goes back in the result.
index_result build(node_names names, bool verbose) {
  index_result result;
  graphinv_test::captured_output standard_output(1);
  result.index = build_names_map(names, verbose);
  result.output = standard_output.finish();
  result.names = names;
  return result;
}

// The map's names in index order, checking that the indices are 0 to n-1.
std::vector<std::string> names_by_index(const names_map& index) {
  std::vector<std::string> names(index.size());
  for (const auto& [name, position] : index) {
    EXPECT_LT(position, index.size()) << name;
    // EXPECT_LT does not stop the function, so this guard keeps a wrong index from writing outside
    // the vector.
    if (position < names.size()) names[position] = name;
  }
  return names;
}

// Bytes compare as unsigned values, so 0x80 follows "~". Digits compare as text: "10" comes before
// "9" because '1' is less than '9'. A name that is the start of another comes first.
TEST(NodeIndex, NumbersDistinctNamesInByteOrder) {
  static const struct {
    const char* name;
    node_names input;
    std::vector<std::string> sorted;
  } cases[] = {
      {"worked example",
       {"beta", "alpha", "alpha", "Gamma", "beta", "10", "9"},
       {"10", "9", "Gamma", "alpha", "beta"}},
      {"prefix first", {"abc", "ab", "abd", "a"}, {"a", "ab", "abc", "abd"}},
      {"empty name first", {"a", "", "\x01"}, {"", "\x01", "a"}},
      {"high bytes last",
       {"\xC3\xA9", "~", "\x80", "\xFF", "z"},
       {"z", "~", "\x80", "\xC3\xA9", "\xFF"}},
      {"control bytes before printable ones",
       {" ", "\r", "\v", "\f", "!"},
       {"\v", "\f", "\r", " ", "!"}},
      {"zero byte inside a name",
       {std::string("a\0b", 3), "a", std::string("a\0", 2)},
       {"a", std::string("a\0", 2), std::string("a\0b", 3)}},
      {"duplicates counted once", {"x", "x", "y", "x", "y"}, {"x", "y"}},
      {"no names", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const index_result result = build(c.input, false);
    EXPECT_EQ(result.names, node_names(c.sorted.begin(), c.sorted.end()));
    EXPECT_EQ(names_by_index(result.index), c.sorted);
    EXPECT_EQ(result.output, graphinv_test::indexing_line);
  }
}

TEST(NodeIndex, TheOrderOfTheInputDoesNotMatter) {
  const index_result forward = build({"c", "a", "b", "a"}, false);
  const index_result backward = build({"a", "b", "a", "c"}, false);
  // Map equality covers the indices as well as the names.
  EXPECT_EQ(forward.index, backward.index);
}

// The space follows the last name too, ahead of the newline. Cutting affects the listing alone:
// "a" and "a\0b" both show as a but remain two names, hence "a a \n".
TEST(NodeIndex, VerboseListsEveryNameOnceFollowedByASpace) {
  static const struct {
    const char* name;
    node_names input;
    std::string listing;
  } cases[] = {
      {"worked example",
       {"beta", "alpha", "alpha", "Gamma", "beta", "10", "9"},
       "10 9 Gamma alpha beta \n"},
      {"empty name shows as its space", {"b", "", "a"}, " a b \n"},
      {"names are cut at a zero byte", {"a", std::string("a\0b", 3)}, "a a \n"},
      {"no names give an empty line", {}, "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build(c.input, true).output, graphinv_test::indexing_line + c.listing);
  }
}

}  // namespace
}  // namespace graphinv
