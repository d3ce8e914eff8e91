// Preloaded after the seed library (timing/with_seeds K), this library fixes
// the other thing that moves GiNaC's path from run to run: CLN's default
// random state, which CLN seeds from the clock, the process id and rand()
// when it starts, and from which GiNaC's polynomial algorithms draw. It links
// CLN, so the loader initialises CLN first and this library after it; the
// state is set from the slot K in the slot variable before main runs, and
// "random state K" is added to the seed log, so that a caller knows it took
// (the names and lines: preload_protocol.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cln/random.h>

#include "preload_protocol.h"

namespace {

using graphinv_preload::seed_log_variable;
using graphinv_preload::slot_variable;

constexpr int failure_status = 125;
// "ginv": the high word of every slot's seed; the low word is the slot.
constexpr std::uint32_t seed_high_word = 0x67696e76;

[[noreturn]] void fail(const std::string& reason) {
  std::fprintf(stderr, "graphinv seed slot: %s\n", reason.c_str());
  std::_Exit(failure_status);
}

void add_to_log(unsigned long slot) {
  const char* path = std::getenv(seed_log_variable);
  if (path == nullptr) return;
  const std::string line = graphinv_preload::random_state_line + std::to_string(slot) + "\n";
  const int log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0) fail(std::string("cannot write ") + seed_log_variable + ": " + std::strerror(errno));
  const bool written = write(log, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (close(log) != 0 || !written) {
    fail(std::string("cannot write ") + seed_log_variable + ": " + std::strerror(errno));
  }
}

// Defined after <cln/random.h>'s own start-up object, so it runs after it.
struct fix_random_state {
  fix_random_state() {
    const char* digits = std::getenv(slot_variable);
    if (digits == nullptr) {
      fail(std::string(slot_variable) + " is not set; run the program through timing/with_seeds K");
    }
    const unsigned long slot = std::strtoul(digits, nullptr, 10);
    cln::default_random_state.seed.hi = seed_high_word;
    cln::default_random_state.seed.lo = static_cast<std::uint32_t>(slot);
    add_to_log(slot);
  }
} fixed;

}  // namespace
