#include "graph_input/edge_list_reader.h"

#include <ios>
#include <locale>
#include <string>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include "io/failures.h"

namespace graphinv {
namespace {

std::string one_name_message(unsigned long long line_number) {
  return "line " + std::to_string(line_number) +
         ": expected a source and a target name separated by a space or a tab";
}

// Makes `in` rethrow what its reads raise (std::bad_alloc, a stream
// buffer's read error) for as long as it lives. std::getline otherwise
// swallows such an error into the bad bit, which would end the reading like
// the end of input: a truncated graph, or a line cut short, taken for whole.
class rethrow_read_failures {
 public:
  explicit rethrow_read_failures(std::istream& in) : in_(in), saved_(in.exceptions()) {
    in_.exceptions(saved_ | std::ios::badbit);
  }
  ~rethrow_read_failures() { in_.exceptions(saved_); }
  rethrow_read_failures(const rethrow_read_failures&) = delete;
  rethrow_read_failures& operator=(const rethrow_read_failures&) = delete;

 private:
  std::istream& in_;
  const std::ios::iostate saved_;
};

}  // namespace

void read_edge_lines(std::istream& in, edge_lines& lines, node_names& names) {
  const rethrow_read_failures rethrow(in);
  std::string line;
  line_tokens tokens;
  unsigned long long line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    boost::algorithm::trim_right(line, std::locale());
    if (line.empty()) continue;  // a blank line carries no edge and no name
    boost::algorithm::split(tokens, line, boost::algorithm::is_any_of("\t "),
                            boost::algorithm::token_compress_off);
    if (tokens.size() < 2) throw input_refused(one_name_message(line_number));
    names.insert(names.end(), tokens.begin(), tokens.end());
    lines.push_back(tokens);
  }
}

}  // namespace graphinv
