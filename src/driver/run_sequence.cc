#include "driver/run_sequence.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#include "driver/command_line.h"
#include "driver/memory_exhaustion.h"
#include "graph_input/edge_list_reader.h"
#include "graph_input/graph_types.h"
#include "graph_input/node_index.h"
#include "symbolic/adjacency_matrix.h"
#include "symbolic/inversion_checks.h"

namespace graphinv {
namespace {

void report(const char* reason) { std::fprintf(stderr, "graphinv: %s\n", reason); }

// The stages, in order. The run's data live here until the last stage has
// returned and are released in reverse order of creation.
void run_stages(const run_options& options) {
  node_names names;
  edge_lines lines;
  read_edge_lines(std::cin, lines, names);
  check_read_error(stdin);
  const names_map index = build_names_map(names, options.verbose);
  const GiNaC::matrix adjacency_matrix =
      build_adjacency_matrix(lines, index, names.size(), options.verbose);
  run_inversion_checks(adjacency_matrix);
}

// Runs the stages and turns whatever escapes them into a message and status.
int run_stages_reporting_failure(const run_options& options) {
  try {
    run_stages(options);
    return exit_success;
  } catch (const input_refused& refusal) {
    report(refusal.what());
    return exit_input_refused;
  } catch (const std::bad_alloc&) {
    report(out_of_memory_reason);
  } catch (const std::exception& failure) {
    report(failure.what());
  } catch (...) {
    report("unknown error");
  }
  return exit_run_failed;
}

// Output is never flushed during the run, so a lost line only shows here.
int check_standard_output() {
  const bool flushed = std::fflush(stdout) == 0;
  const int reason = flushed ? EIO : errno;
  if (flushed && !std::ferror(stdout)) return exit_success;
  std::fprintf(stderr, "graphinv: cannot write standard output: %s\n", std::strerror(reason));
  return exit_run_failed;
}

}  // namespace

int run_program(int argc, const char* const* argv) {
  route_library_memory_exhaustion();
  const int status = run_stages_reporting_failure(scan_arguments(argc, argv));
  if (status != exit_success) return status;
  return check_standard_output();
}

}  // namespace graphinv
