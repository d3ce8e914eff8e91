// Times each stage of the run around the inversion on its own, with the
// library the program links: reading 10^6 edge lines, numbering their names,
// building the matrix for n = 2,000, and the copy and scale checks. The
// inversion is timed by bench/bench_suite.py instead, in runs of graphinv in
// GiNaC seed slots, which fix the path it takes. Google Benchmark's own flags
// select benchmarks and write JSON (--benchmark_out=FILE
// --benchmark_out_format=json).
//
// The stages write their progress lines to standard output, so the program
// sends standard output to /dev/null and its report table to standard error.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <ginac/ginac.h>

#include "graph_families.h"
#include "graph_input/edge_list_reader.h"
#include "graph_input/node_index.h"
#include "symbolic/stage_pipeline.h"

namespace {

using graphinv_bench::graph_family;
using graphinv::stage_data;

constexpr std::uint64_t graph_seed = 1;
constexpr std::uint64_t million_line_nodes = 500000;  // two edges each
constexpr std::uint64_t matrix_build_nodes = 2000;

GiNaC::matrix family_matrix(graph_family family, std::uint64_t nodes) {
  return graphinv::matrix_of(
      graphinv_bench::edge_list_text(graphinv_bench::generate_family(family, nodes, graph_seed)));
}

const std::string& million_line_text() {
  static const std::string text = graphinv_bench::edge_list_text(
      graphinv_bench::generate_family(graph_family::random_sparse, million_line_nodes, graph_seed));
  return text;
}

void bm_read_edge_lines(benchmark::State& state) {
  const std::string& text = million_line_text();
  std::int64_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto in = std::make_unique<std::istringstream>(text);
    auto input = std::make_unique<stage_data>();
    state.ResumeTiming();
    graphinv::read_edge_lines(*in, input->lines, input->names);
    state.PauseTiming();
    lines = static_cast<std::int64_t>(input->lines.size());
    input.reset();
    in.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["lines"] = static_cast<double>(lines);
}

void bm_build_names_map(benchmark::State& state) {
  const stage_data input = graphinv::read_graph(million_line_text());
  for (auto _ : state) {
    state.PauseTiming();
    auto names = std::make_unique<graphinv::node_names>(input.names);
    state.ResumeTiming();
    auto index = std::make_unique<graphinv::names_map>(graphinv::build_names_map(*names, false));
    state.PauseTiming();
    index.reset();
    names.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.names.size()));
  state.counters["tokens"] = static_cast<double>(input.names.size());
}

void bm_build_adjacency_matrix(benchmark::State& state) {
  stage_data graph = graphinv::read_graph(graphinv_bench::edge_list_text(
      graphinv_bench::generate_family(graph_family::random_sparse, matrix_build_nodes, graph_seed)));
  graphinv::index_graph(graph, false);
  for (auto _ : state) {
    auto matrix = std::make_unique<GiNaC::matrix>(graphinv::build_matrix(graph, false));
    state.PauseTiming();
    matrix.reset();
    state.ResumeTiming();
  }
  state.counters["n"] = static_cast<double>(graph.names.size());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(graph.lines.size()));
}

// The checks run on the inverse of a cycle, whose elements are large. Google
// Benchmark calls a benchmark function several times while it settles the
// iteration count, so each inverse is computed once and kept.
const GiNaC::matrix& check_input_inverse(const benchmark::State& state) {
  static std::map<std::int64_t, GiNaC::matrix> inverses;
  const std::int64_t nodes = state.range(0);
  auto found = inverses.find(nodes);
  if (found == inverses.end()) {
    found = inverses
                .emplace(
                    nodes,
                    family_matrix(graph_family::cycle, static_cast<std::uint64_t>(nodes)).inverse())
                .first;
  }
  return found->second;
}

void bm_copy_check(benchmark::State& state) {
  GiNaC::matrix inverse = check_input_inverse(state);
  for (auto _ : state) {
    const GiNaC::matrix copy(inverse);
    inverse = copy;
  }
}

void bm_scale_check(benchmark::State& state) {
  const GiNaC::matrix& original = check_input_inverse(state);
  GiNaC::matrix inverse = original;
  for (auto _ : state) {
    const GiNaC::ex scalar(-1);
    const GiNaC::matrix product = inverse.mul_scalar(scalar);
    inverse = product;
    state.PauseTiming();
    inverse = original;
    state.ResumeTiming();
  }
}

void register_benchmarks() {
  benchmark::RegisterBenchmark("read_edge_lines/lines:1000000", bm_read_edge_lines)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("build_names_map/lines:1000000", bm_build_names_map)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("build_adjacency_matrix/n:2000", bm_build_adjacency_matrix)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  static const struct {
    const char* name;
    void (*function)(benchmark::State&);
  } checks[] = {{"copy_check/cycle", bm_copy_check}, {"scale_check/cycle", bm_scale_check}};
  for (const auto& check : checks) {
    benchmark::RegisterBenchmark(check.name, check.function)
        ->ArgName("n")
        ->Arg(20)
        ->Arg(60)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::perror("graphinv_stage_benchmarks: cannot send standard output to /dev/null");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_benchmarks();
  benchmark::ConsoleReporter console(benchmark::ConsoleReporter::OO_Tabular);
  console.SetOutputStream(&std::cerr);
  console.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&console);
  benchmark::Shutdown();
  return 0;
}
