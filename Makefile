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

# Reliability: `make test-sanitize` runs every test in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer; `make fuzz` fuzzes reading
# and indexing with clang's libFuzzer for a minute, or as FUZZ_ARGS says
# (FUZZ_ARGS=-runs=10000000 for ten million inputs). The valgrind check is
# one of the tests that `make test` runs.
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR ?= build-fuzz
FUZZ_ARGS ?= -max_total_time=60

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
