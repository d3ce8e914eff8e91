// The matrix dump that "-v" writes to standard error, taken apart for tests.
#ifndef GRAPHINV_TESTS_SUPPORT_DUMP_CELLS_H_
#define GRAPHINV_TESTS_SUPPORT_DUMP_CELLS_H_

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace graphinv_test {

// The fields of a matrix dump, row by row, with their padding removed.
// Fails the calling test when the dump does not end with a newline, a row's
// last field is not followed by a tab, or a field is narrower than the 16
// columns every element is padded to.
inline std::vector<std::vector<std::string>> dump_cells(const std::string& dump) {
  EXPECT_TRUE(dump.empty() || dump.back() == '\n') << "the dump must end with a newline";
  std::vector<std::vector<std::string>> cells;
  std::istringstream rows(dump);
  for (std::string row; std::getline(rows, row);) {
    EXPECT_TRUE(!row.empty() && row.back() == '\t') << "every field must be followed by a tab";
    cells.emplace_back();
    std::istringstream fields(row);
    for (std::string field; std::getline(fields, field, '\t');) {
      EXPECT_GE(field.size(), 16u) << field;
      field.erase(0, field.find_first_not_of(' '));
      field.erase(field.find_last_not_of(' ') + 1);
      cells.back().push_back(field);
    }
  }
  return cells;
}

}  // namespace graphinv_test

#endif  // GRAPHINV_TESTS_SUPPORT_DUMP_CELLS_H_
