#include "symbolic/inversion_checks.h"

#include <exception>
#include <string>
#include <typeinfo>

#include <ginac/ginac.h>
#include <gtest/gtest.h>

#include "support/captured_output.h"
#include "support/expected_output.h"
#include "symbolic/graph_fixture.h"

namespace graphinv {
namespace {

// The stage inverts with the library's default algorithm, whose result it
// never looks at. This guards that choice: on the matrices the builder
// makes, symbols off the diagonal and -1 on it, the inverse is exact.
TEST(Inversion, TheBuiltMatrixTimesItsInverseIsTheIdentity) {
  static const struct {
    const char* name;
    const char* edge_list;
  } cases[] = {
      {"a cycle", "a b\nb c\nc a\n"},
      {"a repeated edge and a self-loop", "a b\na b\nb b\nb c\nc a\na c\n"},
      {"the empty name", "a  b\nb a\n"},
      {"a bidirectional chain", "a b\nb a\nb c\nc b\nc d\nd c\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GiNaC::matrix matrix = build_graph(c.edge_list).matrix;
    const GiNaC::matrix product = matrix.mul(matrix.inverse());
    const unsigned n = matrix.rows();
    for (unsigned row = 0; row < n; ++row) {
      for (unsigned column = 0; column < n; ++column) {
        const GiNaC::ex element = GiNaC::normal(product(row, column));
        EXPECT_TRUE(element.is_equal(row == column ? 1 : 0))
            << "(" << row << ", " << column << "): " << element;
      }
    }
  }
}

TEST(InversionChecks, WritesItsFiveLinesInOrderToStandardOutput) {
  for (const char* edge_list : {"a b\nb c\nc a\n", ""}) {
    SCOPED_TRACE(testing::PrintToString(std::string(edge_list)));
    const GiNaC::matrix matrix = build_graph(edge_list).matrix;
    graphinv_test::captured_output standard_output(1);
    graphinv_test::captured_output standard_error(2);
    run_inversion_checks(matrix);
    EXPECT_EQ(standard_error.finish(), "");
    EXPECT_EQ(graphinv_test::without_seconds(standard_output.finish()),
              graphinv_test::inversion_lines);
  }
}

// The type and reason of the error that `action` raises; both empty for none.
struct raised_error {
  std::string type;
  std::string reason;
};

template <typename Action>
raised_error error_raised_by(Action action) {
  try {
    action();
  } catch (const std::exception& error) {
    return {typeid(error).name(), error.what()};
  }
  return {};
}

// Matrices the builder never makes, on which the library's inverse raises.
TEST(InversionChecks, ALibraryErrorPassesOutUnchangedAndNothingLaterIsWritten) {
  static const struct {
    const char* name;
    GiNaC::matrix matrix;
  } cases[] = {
      {"singular", GiNaC::matrix(2, 2)},
      {"not square", GiNaC::matrix(2, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const raised_error raised = error_raised_by([&c] { c.matrix.inverse(); });
    ASSERT_NE(raised.type, "") << "the library inverts this matrix";
    graphinv_test::captured_output standard_output(1);
    const raised_error passed = error_raised_by([&c] { run_inversion_checks(c.matrix); });
    EXPECT_EQ(standard_output.finish(), graphinv_test::inversion_line);
    EXPECT_EQ(passed.type, raised.type);
    EXPECT_EQ(passed.reason, raised.reason);
  }
}

}  // namespace
}  // namespace graphinv
