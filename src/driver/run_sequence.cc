#include "driver/run_sequence.h"

#include <exception>
#include <istream>
#include <new>

#include "driver/command_line.h"
#include "driver/exit_status.h"
#include "driver/memory_exhaustion.h"
#include "io/checked_writes.h"
#include "io/failures.h"
#include "io/standard_input.h"
#include "symbolic/inversion_checks.h"
#include "symbolic/stage_pipeline.h"

namespace graphinv {
namespace {

// The reading stage on standard input; the input buffer goes once read.
stage_data read_standard_input() {
  standard_input_buffer input_buffer;
  std::istream standard_input(&input_buffer);
  return read_graph(standard_input);
}

// The stages, in order. The run's data live here until the last stage has
// returned and are released in reverse order of creation.
void run_stages(const run_options& options) {
  stage_data graph = read_standard_input();
  index_graph(graph, options.verbose);
  const GiNaC::matrix adjacency_matrix = build_matrix(graph, options.verbose);
  run_inversion_checks(adjacency_matrix);
}

// Runs the stages, then delivers what standard output still buffers: a
// line lost there is a failure too. Turns whatever escapes into a message
// and a status.
int run_stages_reporting_failure(const run_options& options) {
  try {
    run_stages(options);
    flush_standard_output();
    return exit_success;
  } catch (const input_refused& refusal) {
    report_failure(refusal.what());
    return exit_input_refused;
  } catch (const std::bad_alloc&) {
    report_failure(out_of_memory_reason);
  } catch (const std::exception& failure) {
    report_failure(failure.what());
  } catch (...) {
    report_failure("unknown error");
  }
  return exit_run_failed;
}

}  // namespace

int run_program(int argc, const char* const* argv) {
  route_library_memory_exhaustion();
  return run_stages_reporting_failure(scan_arguments(argc, argv));
}

}  // namespace graphinv
