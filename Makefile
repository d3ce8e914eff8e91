# Quick start: `make run` builds and runs an example graph, `make test` runs
# every test. Both install the Debian packages they need when missing.

BUILD_DIR ?= build
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
GRAPH ?= examples/cycle_4.txt
ARGS ?=

.PHONY: setup build run test clean

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/graphinv $(ARGS) < $(GRAPH)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)

# Installing: `make install PREFIX=dir` puts graphinv in dir/bin and its
# manual page in dir/share/man/man1; `make deb` builds a Debian package in
# the build directory.
PREFIX ?= /usr/local

.PHONY: install deb

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

deb: build
	cd $(BUILD_DIR) && cpack -G DEB

# Benchmarks (not part of CI): `make bench` times the stages, the inversion per
# graph family and whole runs, writing bench/results/ and docs/scaling.png;
# `make bench-peers` compares the same graphs in other algebra systems.
BENCH_BUILD_DIR ?= build-bench
BENCH_RUNS ?= 10
BENCH_LIMIT ?= 20
PEER_LIMIT ?= 60
BENCH_NOTE ?=

.PHONY: bench bench-build bench-peers

bench-build:
	bash scripts/setup.sh libbenchmark-dev gnuplot-nox python3
	cmake -S . -B $(BENCH_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DGRAPHINV_BUILD_TESTS=OFF \
	  -DGRAPHINV_BUILD_BENCHMARKS=ON
	cmake --build $(BENCH_BUILD_DIR) -j $(JOBS)

bench: bench-build
	/usr/bin/python3 bench/bench_suite.py --build $(BENCH_BUILD_DIR) --results bench/results \
	  --plot docs/scaling.png --runs $(BENCH_RUNS) --limit $(BENCH_LIMIT) --note '$(BENCH_NOTE)'

bench-peers: bench-build
	bash scripts/setup.sh singular maxima maxima-share python3-sympy pari-gp ginac-tools
	/usr/bin/python3 bench/bench_peers.py --build $(BENCH_BUILD_DIR) \
	  --results bench/results --limit $(PEER_LIMIT) --note '$(BENCH_NOTE)'

# Reliability: `make test-sanitize` runs every test in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; `make fuzz` fuzzes reading
# and indexing with clang's libFuzzer for a minute on inputs of up to 64 KiB
# (libFuzzer's own default stops at 4 KiB), or as FUZZ_ARGS says
# (FUZZ_ARGS=-runs=10000000 for ten million inputs). The valgrind check is
# one of the tests that `make test` runs.
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR ?= build-fuzz
FUZZ_ARGS ?= -max_total_time=60 -max_len=65536

.PHONY: test-sanitize fuzz

test-sanitize:
	$(MAKE) test BUILD_DIR=$(SANITIZE_DIR) CMAKE_FLAGS="$(CMAKE_FLAGS) -DGRAPHINV_SANITIZE=ON"

fuzz:
	bash scripts/setup.sh clang libclang-rt-14-dev
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DGRAPHINV_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target graph_input_fuzzer
	mkdir -p $(FUZZ_DIR)/corpus
	$(FUZZ_DIR)/graph_input_fuzzer -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_ARGS) \
	  $(FUZZ_DIR)/corpus tests/reliability/fuzz_corpus
