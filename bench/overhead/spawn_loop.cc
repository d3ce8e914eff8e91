// graphinv_spawn_loop RUNS GRAPH [--preload LIST] [--remove FILE]... --
// PROGRAM [ARGS...]: runs PROGRAM RUNS times one after another, each with
// GRAPH on standard input and its output thrown away, in this process's
// environment with LD_PRELOAD set to LIST for PROGRAM alone (the seed
// library would end this loop), removing each FILE after each run (the logs
// graphinv-time removes between runs), and prints the wall seconds a run.
// The bare loop with no interpreter between runs, beside which
// bench_overhead.py's Python-spawned runs are judged. A run that fails ends it with status 1 and a line saying so.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

extern char** environ;

namespace {

[[noreturn]] void fail(const char* what, const char* detail) {
  std::fprintf(stderr, "graphinv_spawn_loop: %s%s\n", what, detail);
  std::exit(1);
}

double now() {
  timespec clock{};
  clock_gettime(CLOCK_MONOTONIC, &clock);
  return static_cast<double>(clock.tv_sec) + static_cast<double>(clock.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: graphinv_spawn_loop RUNS GRAPH [--preload LIST] [--remove FILE]... -- PROGRAM "
      "[ARGS...]";
  if (argc < 5) fail(usage, "");
  const long runs = std::strtol(argv[1], nullptr, 10);
  if (runs < 1) fail("RUNS must be a whole number from 1: ", argv[1]);
  std::vector<char*> environment;
  for (char** entry = environ; *entry; ++entry) {
    if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0) environment.push_back(*entry);
  }
  std::vector<const char*> removed;
  std::vector<char> preload;
  int next = 3;
  for (; next + 1 < argc && std::strcmp(argv[next], "--preload") == 0; next += 2) {
    const char prefix[] = "LD_PRELOAD=";
    preload.assign(prefix, prefix + sizeof prefix - 1);
    preload.insert(preload.end(), argv[next + 1], argv[next + 1] + std::strlen(argv[next + 1]) + 1);
  }
  for (; next + 1 < argc && std::strcmp(argv[next], "--remove") == 0; next += 2) {
    removed.push_back(argv[next + 1]);
  }
  if (!preload.empty()) environment.push_back(preload.data());
  environment.push_back(nullptr);
  if (next + 1 >= argc || std::strcmp(argv[next], "--") != 0) fail(usage, "");
  char** command = argv + next + 1;
  posix_spawn_file_actions_t streams;
  posix_spawn_file_actions_init(&streams);
  posix_spawn_file_actions_addopen(&streams, 0, argv[2], O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&streams, 2, "/dev/null", O_WRONLY, 0);
  const double start = now();
  for (long run = 0; run < runs; ++run) {
    pid_t child = 0;
    if (posix_spawn(&child, command[0], &streams, nullptr, command, environment.data()) != 0) {
      fail("cannot start ", command[0]);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fail("a run failed: ", command[0]);
    }
    for (const char* file : removed) unlink(file);
  }
  std::printf("%.9f\n", (now() - start) / static_cast<double>(runs));
  return 0;
}
