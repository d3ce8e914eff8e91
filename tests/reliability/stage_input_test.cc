// Reading and indexing, called directly, on inputs too large or too odd to
// take through the whole run.
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "graph_input/edge_list_reader.h"
#include "graph_input/graph_types.h"
#include "graph_input/node_index.h"
#include "support/captured_output.h"
#include "support/expected_output.h"

namespace graphinv {
namespace {

names_map index_quietly(node_names& names) {
  graphinv_test::captured_output standard_output(1);
  names_map index = build_names_map(names, false);
  EXPECT_EQ(standard_output.finish(), graphinv_test::indexing_line);
  return index;
}

std::string node(int number) { return "n" + std::to_string(number); }

// Line i joins node i mod 1000 to node (7i + 3) mod 1000.
TEST(StageInput, AMillionShortLinesOverAThousandNames) {
  constexpr int line_count = 1000000, name_count = 1000;
  std::string input;
  for (int i = 0; i < line_count; ++i) {
    input += node(i % name_count) + " " + node((7 * i + 3) % name_count) + "\n";
  }
  std::istringstream in(input);
  edge_lines lines;
  node_names names;
  read_edge_lines(in, lines, names);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(line_count));
  EXPECT_EQ(names.size(), 2u * line_count);
  EXPECT_EQ(lines[0], (line_tokens{"n0", "n3"}));
  EXPECT_EQ(lines[line_count - 1], (line_tokens{"n999", "n996"}));

  const names_map index = index_quietly(names);
  std::set<std::string> sorted;
  for (int i = 0; i < name_count; ++i) sorted.insert(node(i));
  ASSERT_EQ(index.size(), sorted.size());
  std::uint64_t position = 0;
  for (const std::string& name : sorted) {
    EXPECT_EQ(index.at(name), position++) << name;
  }
  EXPECT_EQ(names, node_names(sorted.begin(), sorted.end()));
}

// One name of each single byte that can stand in a name, read from lines in
// descending byte order, is numbered by the byte's unsigned value.
TEST(StageInput, ANameOfEveryByteValueTakesItsPlaceInByteOrder) {
  std::string input;
  std::set<unsigned char> bytes;
  for (int value = 255; value >= 0; --value) {
    if (value == '\t' || value == ' ' || value == '\n') continue;
    input += std::string(1, static_cast<char>(value)) + " \xff\xff\n";
    bytes.insert(static_cast<unsigned char>(value));
  }
  std::istringstream in(input);
  edge_lines lines;
  node_names names;
  read_edge_lines(in, lines, names);
  ASSERT_EQ(lines.size(), bytes.size());
  const names_map index = index_quietly(names);
  ASSERT_EQ(index.size(), bytes.size() + 1);
  std::uint64_t position = 0;
  for (const unsigned char byte : bytes) {
    EXPECT_EQ(index.at(std::string(1, static_cast<char>(byte))), position++) << int{byte};
  }
  EXPECT_EQ(index.at("\xff\xff"), position);
}

}  // namespace
}  // namespace graphinv
