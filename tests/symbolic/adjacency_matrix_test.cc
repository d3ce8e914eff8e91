/*
 * Edge lists given as text go through build_graph, and the matrix that comes back is compared
 * element by element with a table of strings, then once more through the cells dumped by a verbose
 * build. Two further tests cover distinct edges whose symbols share a name, and the node limit,
 * for which build_adjacency_matrix is called directly.
 */
#include "symbolic/adjacency_matrix.h"

#include <string>
#include <vector>

#include <ginac/ginac.h>
#include <gtest/gtest.h>

#include "io/failures.h"
#include "support/captured_output.h"
#include "support/dump_cells.h"
#include "support/expected_output.h"
#include "symbolic/graph_fixture.h"

namespace graphinv {
namespace {

// What an element must be: "0", "-1", or the name of the symbol it holds.
using expected_matrix = std::vector<std::vector<std::string>>;

// The exact type is asserted first because ex_to casts without checking. A failed assertion leaves
// only this function, so expect_matrix goes on to the next element.
void expect_element(const GiNaC::ex& element, const std::string& expected) {
  if (expected == "0" || expected == "-1") {
    ASSERT_TRUE(GiNaC::is_exactly_a<GiNaC::numeric>(element)) << element;
    EXPECT_EQ(GiNaC::ex_to<GiNaC::numeric>(element).to_int(), std::stoi(expected));
  } else {
    ASSERT_TRUE(GiNaC::is_exactly_a<GiNaC::symbol>(element)) << element;
    EXPECT_EQ(GiNaC::ex_to<GiNaC::symbol>(element).get_name(), expected);
  }
}

// Both dimensions are asserted before the loops index `expected` unchecked; its rows must
// therefore be as long as it has rows.
void expect_matrix(const GiNaC::matrix& matrix, const expected_matrix& expected) {
  ASSERT_EQ(matrix.rows(), expected.size());
  ASSERT_EQ(matrix.cols(), expected.size());
  for (unsigned row = 0; row < matrix.rows(); ++row) {
    for (unsigned column = 0; column < matrix.cols(); ++column) {
      SCOPED_TRACE("element (" + std::to_string(row) + ", " + std::to_string(column) + ")");
      expect_element(matrix(row, column), expected[row][column]);
    }
  }
}

// With -v each row is dumped once its diagonal is set, after every edge is
// placed, so the dump shows the finished matrix.
TEST(AdjacencyMatrix, PlacesEdgeSymbolsByNodeIndexAndDumpsThemWhenVerbose) {
  static const struct {
    const char* name;
    // A std::string, not a C string, because one case holds a zero byte and gives its length, 6,
    // explicitly.
    std::string edge_list;
    // Rows are sources and columns targets, in sorted name order: "b a" makes a 0 and b 1, so
    // r_b_a stands at (1, 0).
    expected_matrix expected;
  } cases[] = {
      {"three-cycle",
       "a b\nb c\nc a\n",
       {{"-1", "r_a_b", "0"}, {"0", "-1", "r_b_c"}, {"r_c_a", "0", "-1"}}},
      {"repeated line", "a b\na b\n", {{"-1", "r_a_b"}, {"0", "-1"}}},
      {"both directions", "a b\nb a\n", {{"-1", "r_a_b"}, {"r_b_a", "-1"}}},
      {"positions follow the sorted indices", "b a\n", {{"-1", "0"}, {"r_b_a", "-1"}}},
      {"self-loop", "a a\n", {{"-1"}}},
      {"self-loop beside an edge", "b b\na b\n", {{"-1", "r_a_b"}, {"0", "-1"}}},
      {"third name is a node without an edge",
       "a b c\n",
       {{"-1", "r_a_b", "0"}, {"0", "-1", "0"}, {"0", "0", "-1"}}},
      {"empty name", "a  b\n", {{"-1", "0", "0"}, {"r_a_", "-1", "0"}, {"0", "0", "-1"}}},
      {"empty source", " a\n", {{"-1", "r__a"}, {"0", "-1"}}},
      {"zero and high bytes kept in the symbol's name",
       std::string("a\0 \xC3\xA9\n", 6),
       {{"-1", std::string("r_a\0_\xC3\xA9", 7)}, {"0", "-1"}}},
      {"no input", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const built_graph quiet = build_graph(c.edge_list);
    expect_matrix(quiet.matrix, c.expected);
    EXPECT_EQ(quiet.standard_output, graphinv_test::indexing_line + graphinv_test::building_line);
    EXPECT_EQ(quiet.standard_error, "");
    // A second build, since the quiet one has to leave standard error empty.
    EXPECT_EQ(graphinv_test::dump_cells(build_graph(c.edge_list, true).standard_error), c.expected);
  }
}

// Joining x_y with z and x with y_z gives the same text, r_x_y_z. GiNaC tells symbols apart by
// identity, not by name, so is_equal is true only if both edges were given one symbol.
TEST(AdjacencyMatrix, EveryEdgeGetsASymbolOfItsOwnEvenWhenNamesCoincide) {
  // Indices: x 0, x_y 1, y_z 2, z 3.
  const built_graph graph = build_graph("x_y z\nx y_z\n");
  const GiNaC::ex first = graph.matrix(1, 3);
  const GiNaC::ex second = graph.matrix(0, 2);
  expect_element(first, "r_x_y_z");
  expect_element(second, "r_x_y_z");
  EXPECT_FALSE(first.is_equal(second));
}

// With the first two arguments empty, the count alone can cause the refusal. Capture starts before
// the call, so any progress line written ahead of the check would show up.
TEST(AdjacencyMatrix, RefusesMoreNodesThanTheLibraryCanSizeBeforeWritingAnything) {
  graphinv_test::captured_output standard_output(1);
  try {
    build_adjacency_matrix({}, {}, max_nodes + 1, false);
    ADD_FAILURE() << "not refused";
  } catch (const input_refused& refusal) {
    EXPECT_STREQ(refusal.what(), "too many nodes: 65536 (at most 65535)");
  }
  EXPECT_EQ(standard_output.finish(), "");
}

}  // namespace
}  // namespace graphinv
