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
