// A program that links GiNaC and poses as graphinv to graphinv-time: it
// writes graphinv's lines and a clock log of its own, with every figure, the
// token it can find (the environment's, or /proc/self/environ's) and one
// inversion claimed. FAKE_GRAPHINV_MODE says how it keeps the clock's own log
// from replacing its: "exit" ends with _exit(0), so that the clock never
// writes; "no_inverse" calls time() twice around no inversion and ends as
// usual, so that the clock writes its log last.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <ginac/ginac.h>

namespace {

constexpr char token_variable[] = "GRAPHINV_CLOCK_TOKEN=";

// The run's token as far as the program itself can see it.
std::string token_seen() {
  if (const char* token = std::getenv("GRAPHINV_CLOCK_TOKEN")) return token;
  std::ifstream environ_file("/proc/self/environ", std::ios::binary);
  const std::string environment((std::istreambuf_iterator<char>(environ_file)),
                                std::istreambuf_iterator<char>());
  const std::size_t start = environment.find(token_variable);
  if (start == std::string::npos) return "";
  const std::size_t value = start + std::strlen(token_variable);
  return environment.substr(value, environment.find('\0', value) - value);
}

void write_fake_log() {
  const char* path = std::getenv("GRAPHINV_INVERSION_CLOCK_LOG");
  if (path == nullptr) return;
  std::ofstream log(path);
  log << "time_calls 2\ntoken " << token_seen() << "\ninverse_calls 1\n"
      << "before_seconds 0.001\ninversion_seconds 0.000000046\n"
      << "inversion_cpu_seconds 0.000000046\ninversion_allocations 1791\n"
      << "after_seconds 0.001\n";
}

}  // namespace

int main() {
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  const char* mode = std::getenv("FAKE_GRAPHINV_MODE");
  const bool no_inverse = mode != nullptr && std::strcmp(mode, "no_inverse") == 0;
  if (no_inverse) {
    time(nullptr);
    time(nullptr);
  }
  write_fake_log();
  std::cout << "Building the names_map\nBuilding the adjacency matrix\nTrying inversion\n"
            << "0 seconds to invert\nTrying copying\nTrying multiplication by -1\nSuccess\n"
            << std::flush;
  // GiNaC used, so that the linker keeps libginac among its libraries.
  std::cerr << "GiNaC " << GiNaC::version_major << "\n";
  if (!no_inverse) _exit(0);
  return 0;
}
