// graphinv_reference ALGORITHM [POINT_FILE] < EDGE_LIST: GiNaC's columns of
// the peer comparison, and graphinv-time --algorithm. Builds the matrix with
// the program's own stages (so the symbols are created in the program's
// order), times the inversion alone on a fine clock, and evaluates the check
// value at the point POINT_FILE gives.
//
// ALGORITHM is "default" (matrix::inverse() without arguments, what graphinv
// times) or one of GiNaC's solve_algo choices: "gauss", "bareiss",
// "markowitz", "divfree". POINT_FILE holds "symbol p/q" lines, one per edge
// symbol, then one "coefficients" line followed by n x n integers, row by
// row. The check value is the sum of coefficient (i, j) times element (i, j)
// of the inverse, each element evaluated at the point: a number that depends
// on every entry of the inverse.
// Writes "seconds S" as soon as the inversion ends (flushed, so that the
// caller's limit bounds the inversion, not the check), then "check V" when
// POINT_FILE is given. Both modes first write the stages' progress lines, as
// graphinv does.
//
// `graphinv_reference --describe < EDGE_LIST` writes, after the stages'
// progress lines, one line of JSON describing the matrix
// (matrix_description.h), the empty graph's included; the studies and
// graphinv-time take their model of the graph from it (graph_description.py).
// `--ginac-version` writes the version of the GiNaC it runs with, `--version`
// "graphinv_reference <the project's version>".
//
// Exits with 1 and graphinv's own message when the input is refused, 2 on a
// wrong command line or any other failure, a failed write to standard output
// included.
#include <chrono>
#include <ctime>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <ginac/ginac.h>

#include "io/checked_writes.h"
#include "io/failures.h"
#include "io/standard_input.h"
#include "matrix_description.h"
#include "symbolic/stage_pipeline.h"

namespace {

constexpr int status_refused = 1;
constexpr int status_failed = 2;  // a wrong command line too

constexpr char usage_text[] =
    "usage: graphinv_reference default|gauss|bareiss|markowitz|divfree [POINT_FILE] < EDGE_LIST\n"
    "       graphinv_reference --describe < EDGE_LIST\n"
    "       graphinv_reference --ginac-version | --version\n";

struct check_point {
  std::map<std::string, GiNaC::ex> values;  // by symbol name
  std::vector<GiNaC::ex> coefficients;      // row by row
};

check_point read_point(const char* path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot open ") + path);
  check_point point;
  std::string name;
  std::string value;
  while (in >> name && name != "coefficients" && in >> value) {
    // Parsed by GiNaC's own reader of numbers, which takes "p/q" and "p".
    point.values[name] = GiNaC::ex(value, GiNaC::lst{});
  }
  long coefficient = 0;
  while (in >> coefficient) point.coefficients.emplace_back(coefficient);
  return point;
}

// Each edge symbol of `matrix`, mapped to its value at the point.
GiNaC::exmap point_map(const GiNaC::matrix& matrix,
                       const std::map<std::string, GiNaC::ex>& values) {
  GiNaC::exmap map;
  for (unsigned i = 0; i < matrix.nops(); ++i) {
    const GiNaC::ex element = matrix.op(i);
    if (!GiNaC::is_a<GiNaC::symbol>(element)) continue;
    const std::string& name = GiNaC::ex_to<GiNaC::symbol>(element).get_name();
    const auto found = values.find(name);
    if (found == values.end()) throw std::runtime_error("no value for " + name);
    map[element] = found->second;
  }
  return map;
}

GiNaC::matrix invert(const GiNaC::matrix& matrix, const std::string& algorithm) {
  static const std::map<std::string, unsigned> algorithms = {
      {"gauss", GiNaC::solve_algo::gauss},
      {"bareiss", GiNaC::solve_algo::bareiss},
      {"markowitz", GiNaC::solve_algo::markowitz},
      {"divfree", GiNaC::solve_algo::divfree},
  };
  const auto found = algorithms.find(algorithm);
  const bool by_default = algorithm == "default";
  if (!by_default && found == algorithms.end())
    throw std::runtime_error("unknown algorithm " + algorithm);
  // Two time() calls around the inversion alone, as graphinv's, so that the
  // inversion clock times it and counts its allocations.
  std::time(nullptr);
  GiNaC::matrix inverse = by_default ? matrix.inverse() : matrix.inverse(found->second);
  std::time(nullptr);
  return inverse;
}

// Reads standard input, as graphinv reads it, and numbers its names.
graphinv::stage_data read_and_index() {
  graphinv::standard_input_buffer input_buffer;
  std::istream standard_input(&input_buffer);
  graphinv::stage_data graph = graphinv::read_graph(standard_input);
  graphinv::index_graph(graph, false);
  return graph;
}

void describe() {
  const graphinv::stage_data graph = read_and_index();
  const GiNaC::matrix matrix = graphinv::build_matrix(graph, false);
  graphinv::put_line(graphinv_timing::describe_matrix(graph, matrix).c_str());
}

// Times the inversion; with a point file, also writes the check value.
void invert_timed(const std::string& algorithm, const char* point_path) {
  const graphinv::stage_data graph = read_and_index();
  const GiNaC::matrix matrix = graphinv::build_matrix(graph, false);
  const check_point point = point_path ? read_point(point_path) : check_point{};
  const GiNaC::exmap map = point_path ? point_map(matrix, point.values) : GiNaC::exmap{};
  if (point_path && point.coefficients.size() != matrix.nops())
    throw std::runtime_error("the point file needs n x n coefficients");

  const auto start = std::chrono::steady_clock::now();
  const GiNaC::matrix inverse = invert(matrix, algorithm);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  graphinv::print_output("seconds %.9g\n", elapsed.count());
  graphinv::flush_standard_output();
  if (!point_path) return;

  GiNaC::ex check = 0;
  for (unsigned i = 0; i < inverse.nops(); ++i)
    check += point.coefficients[i] * inverse.op(i).subs(map).normal();
  std::ostringstream report;
  report << "check " << check.normal();
  graphinv::put_line(report.str().c_str());
}

// Runs the mode the command line names; false for a command line it is not.
bool run(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (argc == 2 && first == "--ginac-version") {
    graphinv::print_output("%d.%d.%d\n", GiNaC::version_major, GiNaC::version_minor,
                           GiNaC::version_micro);
  } else if (argc == 2 && first == "--version") {
    graphinv::put_line("graphinv_reference " GRAPHINV_VERSION);
  } else if (argc == 2 && first == "--describe") {
    describe();
  } else if ((argc == 2 || argc == 3) && first.rfind("--", 0) != 0) {
    invert_timed(first, argc == 3 ? argv[2] : nullptr);
  } else {
    return false;
  }
  graphinv::flush_standard_output();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (run(argc, argv)) return 0;
    std::fputs(usage_text, stderr);
  } catch (const graphinv::input_refused& refusal) {
    std::fprintf(stderr, "graphinv: %s\n", refusal.what());
    return status_refused;
  } catch (const std::bad_alloc&) {
    // Said as graphinv's stages say it, whose matrix this one builds.
    std::fputs("graphinv: out of memory\n", stderr);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "graphinv_reference: %s\n", failure.what());
  }
  return status_failed;
}
