/*
 * Works on the bytes alone: the text is cut at newlines, each line loses its trailing whitespace
 * and is cut again at tabs and spaces, until a line of one token ends the work.
 */
#include "support/input_model.h"

#include <utility>

namespace graphinv_test {
namespace {

std::vector<std::string> split_at(const std::string& text, const std::string& separators) {
  // Starting from one empty part, n separators give n + 1 parts, so two spaces between names leave
  // an empty token.
  std::vector<std::string> parts{""};
  for (const char byte : text) {
    if (separators.find(byte) != std::string::npos) {
      parts.emplace_back();
    } else {
      parts.back() += byte;
    }
  }
  return parts;
}

// The whitespace class of the classic locale; a newline cannot be left in a line.
bool is_trimmed_away(char byte) { return std::string(" \t\v\f\r").find(byte) != std::string::npos; }

}  // namespace

modelled_input model_input(const std::string& input) {
  std::vector<std::string> lines = split_at(input, "\n");
  // What follows a final newline is no line: "a b\n" splits into "a b" and "".
  if (input.empty() || input.back() == '\n') lines.pop_back();

  modelled_input model;
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    std::string line = lines[number - 1];
    while (!line.empty() && is_trimmed_away(line.back())) line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> tokens = split_at(line, " \t");
    if (tokens.size() < 2) {
      model.refused_line = number;
      break;
    }
    model.kept.push_back(std::move(tokens));
  }
  return model;
}

}  // namespace graphinv_test
