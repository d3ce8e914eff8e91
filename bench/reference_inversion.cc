// graphinv_reference POINT_FILE < EDGE_LIST: the graphinv column of the peer
// comparison. Builds the matrix with the program's own stages, times
// matrix::inverse() alone on a fine clock, and evaluates element (0, n-1) of
// the inverse and its trace at the point that POINT_FILE gives ("symbol p/q"
// or "symbol p" per line), so that every peer's answer can be checked
// against GiNaC's.
// Writes "seconds S", "element V" and "trace V" lines to standard output,
// after the stages' own progress lines.
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include <ginac/ginac.h>

#include "graph_input/edge_list_reader.h"
#include "graph_input/node_index.h"
#include "symbolic/adjacency_matrix.h"

namespace {

std::map<std::string, GiNaC::ex> read_point(const char* path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot open ") + path);
  std::map<std::string, GiNaC::ex> values;
  std::string name;
  std::string value;
  while (in >> name >> value) {
    // Parsed by GiNaC's own reader of numbers, which takes "p/q" and "p".
    values[name] = GiNaC::ex(value, GiNaC::lst{});
  }
  return values;
}

// Each edge symbol of `matrix`, mapped to its value at the point.
GiNaC::exmap point_map(const GiNaC::matrix& matrix,
                       const std::map<std::string, GiNaC::ex>& values) {
  GiNaC::exmap map;
  for (unsigned i = 0; i < matrix.nops(); ++i) {
    const GiNaC::ex element = matrix.op(i);
    if (!GiNaC::is_a<GiNaC::symbol>(element)) continue;
    const auto found = values.find(GiNaC::ex_to<GiNaC::symbol>(element).get_name());
    if (found == values.end())
      throw std::runtime_error("no value for " + GiNaC::ex_to<GiNaC::symbol>(element).get_name());
    map[element] = found->second;
  }
  return map;
}

GiNaC::ex at_point(const GiNaC::ex& e, const GiNaC::exmap& map) { return e.subs(map).normal(); }

void run(const char* point_path) {
  graphinv::edge_lines lines;
  graphinv::node_names names;
  graphinv::read_edge_lines(std::cin, lines, names);
  const graphinv::names_map index = graphinv::build_names_map(names, false);
  if (names.empty()) throw std::runtime_error("the edge list holds no edge");
  const GiNaC::matrix matrix = graphinv::build_adjacency_matrix(lines, index, names.size(), false);
  const GiNaC::exmap map = point_map(matrix, read_point(point_path));

  const auto start = std::chrono::steady_clock::now();
  const GiNaC::matrix inverse = matrix.inverse();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  const unsigned n = inverse.rows();
  GiNaC::ex trace = 0;
  for (unsigned i = 0; i < n; ++i) trace += at_point(inverse(i, i), map);
  std::ostringstream report;
  report << "seconds " << elapsed.count() << "\nelement " << at_point(inverse(0, n - 1), map)
         << "\ntrace " << trace.normal() << "\n";
  std::fputs(report.str().c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: graphinv_reference POINT_FILE < EDGE_LIST\n", stderr);
    return 1;
  }
  try {
    run(argv[1]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "graphinv_reference: %s\n", failure.what());
    return 2;
  }
  return 0;
}
