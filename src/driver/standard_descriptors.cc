// Keeps a standard descriptor that was closed when the program started
// unusable for the whole run.
//
// While the shared libraries start, before main, CLN opens /dev/tty for its
// debugging output. That open takes the lowest free descriptor: with
// standard output closed at a terminal it becomes descriptor 1, and the
// run's output would go to the terminal with status 0 instead of failing.
// A function in the executable's .preinit_array runs before any shared
// library's initialiser, so it can fill each closed standard descriptor
// first, with /dev/null opened in the direction that makes every use fail:
// write-only for standard input, read-only for output and error. Reads and
// writes then fail with EBADF, as on the closed descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

void occupy_closed_standard_descriptors(int, char**, char**) {
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (opened < 0 || opened == descriptor) continue;
    dup2(opened, descriptor);
    close(opened);
  }
}

}  // namespace

// Only the executable's own array runs this early; a shared library's is ignored.
__attribute__((section(".preinit_array"), used)) static void (*const occupy_at_start)(
    int, char**, char**) = occupy_closed_standard_descriptors;
