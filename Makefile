# Quick start: `make run` builds the program (and what timing/graphinv-time
# runs beside it) and runs an example graph,
# `make test` builds everything and runs every test. Both first check for
# what they need (scripts/setup.sh), which installs what is missing with
# apt-get where there is apt-get and otherwise says what to install.

BUILD_DIR ?= build
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
GRAPH ?= examples/cycle_4.txt
ARGS ?=

CONFIGURE = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
# A build directory that `make run` or `make build` creates leaves the tests
# out, so that GoogleTest need not be there; `make test` adds them.
TESTS_UNTIL_ASKED = $(if $(wildcard $(BUILD_DIR)/CMakeCache.txt),,-DGRAPHINV_BUILD_TESTS=OFF)

.PHONY: setup build run test clean

setup:
	bash scripts/setup.sh

build: setup
	$(CONFIGURE) $(TESTS_UNTIL_ASKED) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: setup
	$(CONFIGURE) $(TESTS_UNTIL_ASKED) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target graphinv graphinv_time_tools
	$(BUILD_DIR)/graphinv $(ARGS) < $(GRAPH)

test:
	bash scripts/setup.sh --tests
	$(CONFIGURE) -DGRAPHINV_BUILD_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)

# `make test-covered` runs the built tests again with nothing on the path but
# what a fresh machine has after scripts/setup.sh --tests: a test calling a
# command the set-up does not install fails here.
.PHONY: test-covered

test-covered:
	bash tests/setup/run_on_covered_path.sh scripts/setup.sh $(BUILD_DIR) -j $(JOBS)

# A real Slurm of three hosts on this machine: `make cluster-test` makes, as
# root, a controller and two compute nodes in network namespaces on a bridge
# of its own (installing Debian's slurm-wlm, munge and iproute2 where they are
# missing), runs small sweeps as job arrays through
# timing/graphinv-time.sbatch, a task rerun alone, a node killed mid-array and
# a node with another libginac, checks the merged reports against one
# process's, and stops the daemons and removes the namespaces again. It says
# "skipped" and why where that cannot be done.
.PHONY: cluster-test

cluster-test: setup
	$(CONFIGURE) $(TESTS_UNTIL_ASKED) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target graphinv graphinv_time_tools
	bash tests/cluster/cluster_test.sh $(BUILD_DIR)

# Installing: `make install PREFIX=dir` puts graphinv in dir/bin and its
# manual page in dir/share/man/man1; `make deb` builds a Debian package in
# the build directory.
PREFIX ?= /usr/local

.PHONY: install deb

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

deb: build
	cd $(BUILD_DIR) && cpack -G DEB

# Benchmarks: `make bench` times the stages, the inversion per graph family
# and whole runs, writing bench/results/ and docs/scaling.png; `make
# bench-peers` runs the same graphs through GiNaC's algorithms and the other
# algebra systems (peers.md, peers.json, docs/peers.png); `make bench-seeds`
# times the inversion in one GiNaC seed slot after another and proves that the
# slot decides (seeds.md, seeds.json, docs/seeds.png): GRAPH=family:n or
# GRAPH=edge-list file for another graph (results then in
# $(BENCH_BUILD_DIR)/seed-results), SEEDS= how many slots, SEED_RUNS= runs a
# slot, SEED_LIMIT= seconds per run, BENCH_JOBS= how many of its runs go at
# once (graphinv-time --jobs, each on its own CPU of those make may use;
# JOBS is the build's parallelism). `make bench-noise` measures the noise of
# reruns of one path on an idle and on a busy neighbouring CPU (noise.md,
# noise.json). `make bench-smoke` runs them all on the smallest graphs into
# $(BENCH_BUILD_DIR)/smoke, as CI does.
BENCH_BUILD_DIR ?= build-bench
BENCH_RUNS ?= 2
BENCH_LIMIT ?= 20
PEER_LIMIT ?= 10
PEER_RUNS ?= 12
RECHECK_ROUNDS ?= 4
# Timed processes at once in every study, each on its own allowed CPU;
# `taskset -c LIST make ...` chooses the CPUs.
BENCH_JOBS ?= 1
SEEDS ?= 16
SEED_RUNS ?= 3
SEED_LIMIT ?= 30
BENCH_NOTE ?=
# The studies import graphinv-time's package from timing/ and their shared
# code (common/) and one another's folders from bench/.
BENCH_PYTHON = PYTHONPATH=$(CURDIR)/timing:$(CURDIR)/bench /usr/bin/python3
PEER_PACKAGES = singular maxima maxima-share python3-sympy pari-gp xcas fricas
SMOKE_DIR = $(BENCH_BUILD_DIR)/smoke

ifeq ($(origin GRAPH),file)
SEED_ARGS = --results bench/results --plot docs/seeds.png
else
SEED_ARGS = --graphs '$(GRAPH)' --results $(BENCH_BUILD_DIR)/seed-results \
  --plot $(BENCH_BUILD_DIR)/seed-results/seeds.png
endif

.PHONY: bench bench-build bench-jobs bench-instructions bench-overhead bench-scale bench-peers bench-peers-recheck bench-seeds bench-noise bench-batches bench-smoke bench-setup reports

# `make reports` rewrites every committed page and plot from its JSON alone.
reports:
	bash scripts/setup.sh gnuplot-nox python3
	$(BENCH_PYTHON) bench/suite/study.py --report-only --results bench/results --plot docs/scaling.png
	$(BENCH_PYTHON) bench/peers/study.py --report-only --results bench/results --plot docs/peers.png
	$(BENCH_PYTHON) bench/seeds/study.py --report-only --results bench/results --plot docs/seeds.png
	$(BENCH_PYTHON) bench/jobs/study.py --report-only --results bench/results --readme docs/sweeps.md
	$(BENCH_PYTHON) bench/noise/study.py --report-only --results bench/results
	$(BENCH_PYTHON) bench/peers/recheck_study.py --report-only --results bench/results
	$(BENCH_PYTHON) bench/batches/study.py --report-only --results bench/results
	$(BENCH_PYTHON) bench/instructions/study.py --report-only --results bench/results
	$(BENCH_PYTHON) bench/builds/study.py --report-only --results bench/results \
	  --page docs/ginac_builds.html
	$(BENCH_PYTHON) bench/overhead/study.py --report-only --results bench/results
	$(BENCH_PYTHON) bench/scale/study.py --report-only --results bench/results

bench-build:
	bash scripts/setup.sh libbenchmark-dev gnuplot-nox python3 linux-perf time
	cmake -S . -B $(BENCH_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DGRAPHINV_BUILD_TESTS=OFF \
	  -DGRAPHINV_BUILD_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD_DIR) -j $(JOBS)

bench: bench-build
	$(BENCH_PYTHON) bench/suite/study.py --build $(BENCH_BUILD_DIR) --results bench/results \
	  --plot docs/scaling.png --runs $(BENCH_RUNS) --limit $(BENCH_LIMIT) --jobs $(BENCH_JOBS) \
	  --note '$(BENCH_NOTE)'

bench-peers: bench-build
	bash scripts/setup.sh $(PEER_PACKAGES)
	$(BENCH_PYTHON) bench/peers/study.py --build $(BENCH_BUILD_DIR) --results bench/results \
	  --plot docs/peers.png --limit $(PEER_LIMIT) --runs $(PEER_RUNS) --jobs $(BENCH_JOBS) \
	  --note '$(BENCH_NOTE)'

# `make bench-peers-recheck` reruns, in a batch of its own, every cell the
# committed peers.json calls faster or slower (peers_recheck.md, .json).
bench-peers-recheck: bench-build
	bash scripts/setup.sh $(PEER_PACKAGES)
	$(BENCH_PYTHON) bench/peers/recheck_study.py --build $(BENCH_BUILD_DIR) --results bench/results \
	  --rounds $(RECHECK_ROUNDS) --jobs $(BENCH_JOBS) --note '$(BENCH_NOTE)'

bench-seeds: bench-build
	$(BENCH_PYTHON) bench/seeds/study.py --build $(BENCH_BUILD_DIR) $(SEED_ARGS) \
	  --slots $(SEEDS) --runs $(SEED_RUNS) --limit $(SEED_LIMIT) --jobs $(BENCH_JOBS) \
	  --note '$(BENCH_NOTE)'

bench-noise: bench-build
	$(BENCH_PYTHON) bench/noise/study.py --build $(BENCH_BUILD_DIR) --results bench/results \
	  --note '$(BENCH_NOTE)'

# `make bench-jobs` times the same graphs and slots at --jobs 1 and at
# --jobs 2, 4, 8 and the machine's allowed CPUs, side by side in each round
# (jobs.md, jobs.json), and rewrites docs/sweeps.md's quote of its verdict.
bench-jobs: bench-build
	$(BENCH_PYTHON) bench/jobs/study.py --build $(BENCH_BUILD_DIR) --results bench/results \
	  --readme docs/sweeps.md --note '$(BENCH_NOTE)'

# `make bench-batches` makes batches of five graphs and of the same graphs
# grown by a pendant edge in turn for BATCH_MINUTES on BATCH_JOBS CPUs, a
# reference beside every run, and weighs every way compare can carry two
# batches on every pair of them (batches.md, batches.json); pin it with
# taskset to the CPUs it may have.
BATCH_MINUTES ?= 24
BATCH_JOBS ?= 2

bench-batches: bench-build
	$(BENCH_PYTHON) bench/batches/study.py --build $(BENCH_BUILD_DIR) --results bench/results \
	  --minutes $(BATCH_MINUTES) --jobs $(BATCH_JOBS) --note '$(BENCH_NOTE)'

# `make bench-instructions` counts the instructions inside the inversion
# under callgrind for the suite's graphs in seed slots 0-5, leaving out those
# whose native inversion (whole_program.json's median) is over
# INSTRUCTION_BUDGET seconds (instructions.md, instructions.json); BENCH_JOBS
# runs at once.
INSTRUCTION_BUDGET ?= 2.5

bench-instructions: bench-build
	bash scripts/setup.sh valgrind
	$(BENCH_PYTHON) bench/instructions/study.py --build $(BENCH_BUILD_DIR) --results bench/results \
	  --budget $(INSTRUCTION_BUDGET) --jobs $(BENCH_JOBS) --note '$(BENCH_NOTE)'

# `make bench-overhead` times what graphinv-time adds to a run of a tiny
# graph against bare runs of graphinv, part by part, interleaved in one
# batch on the first allowed CPU (overhead.md, overhead.json).
bench-overhead: bench-build
	$(BENCH_PYTHON) bench/overhead/study.py --build $(BENCH_BUILD_DIR) --results bench/results \
	  --note '$(BENCH_NOTE)'

# `make bench-scale` times merge, compare and history on reports of 1,000 to
# 64,000 graphs of 6 slots x 3 runs, replicated from one real report, each
# on one CPU, with their peak memory (scale.md, scale.json).
bench-scale: bench-build
	$(BENCH_PYTHON) bench/scale/study.py --build $(BENCH_BUILD_DIR) --results bench/results \
	  --note '$(BENCH_NOTE)'

# `make bench-setup` times `make run` then `make test` in a fresh clone, and
# `make test` alone in another, pinned to two CPUs (SETUP_CPUS=A,B; default
# the first two allowed), and writes bench/results/setup.md.
SETUP_CPUS ?=

bench-setup:
	bash scripts/measure_setup.sh $(SETUP_CPUS)

bench-smoke: bench-build
	bash scripts/setup.sh $(PEER_PACKAGES) valgrind
	mkdir -p $(SMOKE_DIR)
	PYTHONDONTWRITEBYTECODE=1 $(BENCH_PYTHON) -c 'import sys; [compile(open(f).read(), f, "exec") for f in sys.argv[1:]]' \
	  bench/*/*.py ginac_builds/*.py timing/*.py timing/graphinv_time/*.py timing/graphinv_time/*/*.py
	sh -n timing/graphinv-time
	$(BENCH_PYTHON) bench/suite/study.py --build $(BENCH_BUILD_DIR) --smoke \
	  --results $(SMOKE_DIR) --plot $(SMOKE_DIR)/scaling.png
	$(BENCH_PYTHON) bench/peers/study.py --build $(BENCH_BUILD_DIR) --smoke \
	  --results $(SMOKE_DIR) --plot $(SMOKE_DIR)/peers.png
	$(BENCH_PYTHON) bench/peers/recheck_study.py --build $(BENCH_BUILD_DIR) --smoke \
	  --results $(SMOKE_DIR)
	$(BENCH_PYTHON) bench/seeds/study.py --build $(BENCH_BUILD_DIR) --smoke \
	  --results $(SMOKE_DIR) --plot $(SMOKE_DIR)/seeds.png
	$(BENCH_PYTHON) bench/jobs/study.py --build $(BENCH_BUILD_DIR) --smoke --results $(SMOKE_DIR)
	$(BENCH_PYTHON) bench/noise/study.py --build $(BENCH_BUILD_DIR) --smoke \
	  --results $(SMOKE_DIR)
	$(BENCH_PYTHON) bench/batches/study.py --build $(BENCH_BUILD_DIR) --smoke \
	  --results $(SMOKE_DIR)
	$(BENCH_PYTHON) bench/instructions/study.py --build $(BENCH_BUILD_DIR) --smoke \
	  --results $(SMOKE_DIR)
	$(BENCH_PYTHON) bench/builds/study.py --build $(BENCH_BUILD_DIR) --smoke \
	  --results $(SMOKE_DIR) --page $(SMOKE_DIR)/ginac_builds.html
	$(BENCH_PYTHON) bench/overhead/study.py --build $(BENCH_BUILD_DIR) --smoke \
	  --results $(SMOKE_DIR)
	$(BENCH_PYTHON) bench/scale/study.py --build $(BENCH_BUILD_DIR) --smoke \
	  --results $(SMOKE_DIR)
	GRAPHINV_SEED_LIBRARY=$(BENCH_BUILD_DIR)/timing/libgraphinv_seed_slot.so \
	  timing/with_seeds 1 -- $(BENCH_BUILD_DIR)/graphinv < examples/cycle_4.txt
	timing/graphinv-time --graphinv $(BENCH_BUILD_DIR)/graphinv \
	  --libraries $(BENCH_BUILD_DIR)/timing --slots 0,2 --runs 2 --algorithm default,gauss \
	  --format json examples/cycle_4.txt > $(SMOKE_DIR)/time.json
	timing/graphinv-time compare --fail-above 50 $(SMOKE_DIR)/time.json \
	  $(SMOKE_DIR)/time.json
	timing/graphinv-time plot $(SMOKE_DIR)/time.json $(SMOKE_DIR)/time.png

# GiNaC builds: `make ginac-builds` makes every build that
# ginac_builds/builds.conf names (a GiNaC from Debian's source of a suite or
# from a source tree, a CLN, a compiler, flags, a patch) into
# $(GINAC_BUILD_DIR)/NAME, with a graphinv linked to it, skipping those up
# to date; one line a build says what became of it. `make ginac-builds
# TREE=DIR NAME=mine` makes one build of your own GiNaC tree DIR alone (no
# file to edit), and after a change to DIR makes it again in its kept copy,
# make remaking only what the change touches; `graphinv-time --build mine`
# then finds it in $(GINAC_BUILD_DIR)/builds.json. `make bench-ginac` reads
# each effect from a control pair of builds differing in one thing (Debian's
# libginac one build among them), in seconds and in instructions
# (ginac_builds.md, ginac_builds.json, graphinv-time's own reports in
# bench/results/ginac_builds/, and their history page docs/ginac_builds.html);
# `make ginac-smoke` builds one GiNaC
# from source into $(BENCH_BUILD_DIR)/ginac-smoke and runs the study on one
# graph in one slot, as CI does.
GINAC_BUILD_DIR ?= build-ginac
GINAC_BUILDS ?= ginac_builds/builds.conf
# dpkg-source unpacks (bzip2, xz-utils), dpkg-buildflags gives Debian's flags;
# configure needs python3; a source tree without configure needs autoconf,
# automake and libtool too, which are left to its owner.
GINAC_BUILD_PACKAGES = dpkg-dev bzip2 xz-utils patch python3 clang libgmp-dev
GINAC_SMOKE_DIR = $(BENCH_BUILD_DIR)/ginac-smoke
# The build ginac-smoke makes from source: a section of $(GINAC_BUILDS) that
# forms a control pair with Debian's binary (its own source with its flags).
GINAC_SMOKE_BUILD ?= 1.8.6-debian-flags
MAKE_GINAC_BUILDS = bash scripts/setup.sh $(GINAC_BUILD_PACKAGES) && \
  /usr/bin/python3 ginac_builds/make_builds.py --jobs $(JOBS)

.PHONY: ginac-builds bench-ginac ginac-smoke

ginac-builds:
	$(MAKE_GINAC_BUILDS) $(if $(TREE),--tree '$(TREE)' --name '$(or $(NAME),mine)',--builds \
	  '$(GINAC_BUILDS)') --out '$(GINAC_BUILD_DIR)'

bench-ginac: bench-build ginac-builds
	bash scripts/setup.sh valgrind
	$(BENCH_PYTHON) bench/builds/study.py --build $(BENCH_BUILD_DIR) --results bench/results \
	  --builds-json '$(GINAC_BUILD_DIR)/builds.json' --jobs $(BENCH_JOBS) --note '$(BENCH_NOTE)' \
	  --page docs/ginac_builds.html

ginac-smoke: bench-build
	bash scripts/setup.sh valgrind
	$(MAKE_GINAC_BUILDS) --builds '$(GINAC_BUILDS)' --only '$(GINAC_SMOKE_BUILD)' \
	  --out $(GINAC_SMOKE_DIR)
	$(BENCH_PYTHON) bench/builds/study.py --build $(BENCH_BUILD_DIR) --smoke \
	  --builds-json $(GINAC_SMOKE_DIR)/builds.json --results $(GINAC_SMOKE_DIR) \
	  --page $(GINAC_SMOKE_DIR)/ginac_builds.html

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
	bash scripts/setup.sh --tests clang libclang-rt-14-dev
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DGRAPHINV_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target graph_input_fuzzer
	mkdir -p $(FUZZ_DIR)/corpus
	$(FUZZ_DIR)/graph_input_fuzzer -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_ARGS) \
	  $(FUZZ_DIR)/corpus tests/reliability/fuzz_corpus
