#include "io/checked_writes.h"

#include <stdio_ext.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace graphinv {
namespace {

// The failed call's errno where it set one; a failure that set none is
// reported as such rather than given a reason it did not have.
std::string describe(int reason) {
  return reason != 0 ? std::strerror(reason) : "a write failed without a reason";
}

// Checks the result of one call on standard output. errno was cleared
// before the call, so a nonzero value is the failed write's own reason.
void check_output_call(bool call_failed, int reason) {
  if (!call_failed && !std::ferror(stdout)) return;
  // Drops what is still buffered, which would otherwise reach the output
  // after the gap, at exit at the latest. glibc drops it on a failed write
  // already; this makes sure of it whatever the C library does.
  __fpurge(stdout);
  throw stream_failure("cannot write standard output: " + describe(reason));
}

}  // namespace

void put_line(const char* text) {
  errno = 0;
  const bool failed = std::puts(text) == EOF;
  check_output_call(failed, errno);
}

void print_output(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  errno = 0;
  const bool failed = std::vprintf(format, arguments) < 0;
  const int reason = errno;
  va_end(arguments);
  check_output_call(failed, reason);
}

void put_character(char character) {
  errno = 0;
  const bool failed = std::putchar(static_cast<unsigned char>(character)) == EOF;
  check_output_call(failed, errno);
}

void flush_standard_output() {
  errno = 0;
  const bool failed = std::fflush(stdout) == EOF;
  check_output_call(failed, errno);
}

void check_error_stream(int reason) {
  if (std::cerr) return;
  throw stream_failure("cannot write standard error: " + describe(reason));
}

}  // namespace graphinv
