// The edge-list format worked out from the bytes alone, without the reader,
// for the checks that compare the program with it.
#ifndef GRAPHINV_TESTS_SUPPORT_INPUT_MODEL_H_
#define GRAPHINV_TESTS_SUPPORT_INPUT_MODEL_H_

#include <cstddef>
#include <string>
#include <vector>

namespace graphinv_test {

struct modelled_input {
  // The tokens of each line that reading keeps, in input order.
  std::vector<std::vector<std::string>> kept;
  // The first line of one token, counted from 1 over every line, blank ones
  // included; 0 when there is none. Reading stops there.
  std::size_t refused_line = 0;
};

// Returns how reading must take `input`: lines end at a newline (the last
// one optional), lose their trailing classic-locale whitespace, are skipped
// when blank, and split into tokens at every single tab or space.
modelled_input model_input(const std::string& input);

}  // namespace graphinv_test

#endif  // GRAPHINV_TESTS_SUPPORT_INPUT_MODEL_H_
