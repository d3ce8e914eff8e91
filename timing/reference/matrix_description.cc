/*
 * Turns a symbolic matrix and the graph it came from into one line of JSON. A single row-by-row
 * scan picks out the off-diagonal symbol cells, and that list supplies the edge count and both
 * name lists, so the three agree. The second list is the same cells sorted by the graph's input
 * lines. All element text passes through the string escaper, which leaves only printable ASCII.
 */
#include "matrix_description.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

namespace graphinv_timing {
namespace {

using cell = std::pair<unsigned, unsigned>;  // (row, column)

std::string printed(const GiNaC::ex& element) {
  std::ostringstream text;
  text << element;
  return text.str();
}

// The position test comes first, so a diagonal element is never counted as an edge, whatever it
// holds.
bool holds_symbol(const GiNaC::matrix& matrix, const cell& position) {
  return position.first != position.second &&
         GiNaC::is_a<GiNaC::symbol>(matrix(position.first, position.second));
}

// `items`, already JSON, as a JSON array.
std::string json_array(const std::vector<std::string>& items) {
  std::string text = "[";
  // The separator goes before every item but the first, so an empty list gives "[]".
  for (std::size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
  return text + "]";
}

std::string rows_json(const GiNaC::matrix& matrix) {
  std::vector<std::string> rows;
  for (unsigned row = 0; row < matrix.rows(); ++row) {
    std::vector<std::string> elements;
    for (unsigned column = 0; column < matrix.cols(); ++column) {
      elements.push_back(json_string(printed(matrix(row, column))));
    }
    rows.push_back(json_array(elements));
  }
  return json_array(rows);
}

// The cells holding edge symbols, row by row.
std::vector<cell> symbol_cells(const GiNaC::matrix& matrix) {
  std::vector<cell> cells;
  for (unsigned row = 0; row < matrix.rows(); ++row) {
    for (unsigned column = 0; column < matrix.cols(); ++column) {
      if (holds_symbol(matrix, {row, column})) cells.emplace_back(row, column);
    }
  }
  return cells;
}

// The same cells in the order their symbols were created: each line makes a
// new symbol for its cell, so a cell holds the one of the last line naming it.
std::vector<cell> in_creation_order(const graphinv::stage_data& graph, std::vector<cell> cells) {
  std::map<cell, std::size_t> last_line;
  std::size_t number = 0;
  for (const graphinv::line_tokens& tokens : graph.lines) {
    const cell position{static_cast<unsigned>(graph.index.at(tokens[0])),
                        static_cast<unsigned>(graph.index.at(tokens[1]))};
    // Assignment overwrites, so a repeated cell keeps its latest number: lines "a b", "c d", "a b"
    // leave (a, b) at 2 and (c, d) at 1, and (c, d) sorts first.
    last_line[position] = number++;
  }
  // Numbers are distinct, so the order has no ties. at() throws if a symbol cell has no line in
  // the graph. `cells` is a copy, so the caller's list stays row by row.
  std::sort(cells.begin(), cells.end(),
            [&](const cell& a, const cell& b) { return last_line.at(a) < last_line.at(b); });
  return cells;
}

std::string names_json(const GiNaC::matrix& matrix, const std::vector<cell>& cells) {
  std::vector<std::string> names;
  for (const cell& position : cells) {
    names.push_back(json_string(printed(matrix(position.first, position.second))));
  }
  return json_array(names);
}

}  // namespace

std::string json_string(const std::string& bytes) {
  std::string text = "\"";
  for (const char character : bytes) {
    const auto byte = static_cast<unsigned char>(character);
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += character;
    } else if (byte < 0x20 || byte >= 0x7f) {
      // An escape takes six characters and the terminating null, so eight bytes suffice.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      text += escape;
    } else {
      text += character;
    }
  }
  return text + "\"";
}

std::string describe_matrix(const graphinv::stage_data& graph, const GiNaC::matrix& matrix) {
  const std::vector<cell> cells = symbol_cells(matrix);
  return "{\"n\": " + std::to_string(matrix.rows()) + ", \"edges\": " +
         std::to_string(cells.size()) + ", \"rows\": " + rows_json(matrix) +
         ", \"symbols\": " + names_json(matrix, cells) +
         ", \"creation_order\": " + names_json(matrix, in_creation_order(graph, cells)) + "}";
}

}  // namespace graphinv_timing
