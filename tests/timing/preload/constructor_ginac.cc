// A libginac.so.11 that is no GiNaC, for the test that graphinv-time reads a
// library's version without running any of its code: it exports GiNaC's
// version constants (9.8.7), and its constructor appends the process's id
// to the file CONSTRUCTOR_MARKER names, then ends the process as
// CONSTRUCTOR_END says: "exit" with _exit(0), "crash" with SIGSEGV.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace GiNaC {
extern const int version_major = 9;
extern const int version_minor = 8;
extern const int version_micro = 7;
}  // namespace GiNaC

namespace {

__attribute__((constructor)) void mark_and_end() {
  if (const char* marker = std::getenv("CONSTRUCTOR_MARKER")) {
    const int file = open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file >= 0) {
      char line[32];
      const int length = std::snprintf(line, sizeof line, "%d\n", static_cast<int>(getpid()));
      if (write(file, line, static_cast<std::size_t>(length)) != length) _exit(3);
      close(file);
    }
  }
  const char* end = std::getenv("CONSTRUCTOR_END");
  if (end != nullptr && std::strcmp(end, "exit") == 0) _exit(0);
  if (end != nullptr && std::strcmp(end, "crash") == 0) std::raise(SIGSEGV);
}

}  // namespace
