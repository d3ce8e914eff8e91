#include "symbolic/inversion_checks.h"

#include <regex>
#include <string>

#include <ginac/ginac.h>
#include <gtest/gtest.h>

#include "symbolic/graph_fixture.h"

namespace graphinv {
namespace {

const char* const small_graphs[] = {
    "a b\nb c\nc a\n",                 // a cycle
    "a b\na b\nb b\nb c\nc a\na c\n",  // a repeated edge and a self-loop
    "a  b\nb a\n",                     // the empty name
    "a b\nb a\nb c\nc b\nc d\nd c\n",  // a bidirectional chain
};

TEST(Inversion, TheBuiltMatrixTimesItsInverseIsTheIdentity) {
  for (const char* edge_list : small_graphs) {
    SCOPED_TRACE(edge_list);
    const GiNaC::matrix matrix = build_graph(edge_list).matrix;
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

const std::regex check_lines(
    "Trying inversion\n"
    "-?[0-9]+ seconds to invert\n"
    "Trying copying\n"
    "Trying multiplication by -1\n"
    "Success\n");

TEST(InversionChecks, WritesItsFiveLinesAndLeavesTheMatrixAlone) {
  for (const char* edge_list : {"a b\nb c\nc a\n", ""}) {
    SCOPED_TRACE(edge_list);
    const GiNaC::matrix matrix = build_graph(edge_list).matrix;
    const GiNaC::matrix before = matrix;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run_inversion_checks(matrix);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::regex_match(output, check_lines)) << output;
    EXPECT_TRUE(GiNaC::ex(matrix).is_equal(before));
  }
}

}  // namespace
}  // namespace graphinv
