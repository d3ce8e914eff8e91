// Writing to standard output and standard error so that a failed write ends
// the run at once, with the reason the failing call left in errno.
#ifndef GRAPHINV_IO_CHECKED_WRITES_H_
#define GRAPHINV_IO_CHECKED_WRITES_H_

#include <cerrno>
#include <iostream>

#include "io/failures.h"

namespace graphinv {

// puts, printf and putchar on standard output, which stays buffered as
// usual. When the call fails, or leaves the stream's error indicator set,
// whatever is still buffered is discarded, so that nothing more reaches
// standard output, and stream_failure("cannot write standard output:
// <reason>") is thrown.
void put_line(const char* text);
void print_output(const char* format, ...) __attribute__((format(printf, 1, 2)));
void put_character(char character);

// Flushes standard output; throws like the calls above when that fails.
void flush_standard_output();

// Throws stream_failure("cannot write standard error: <reason>") when
// std::cerr has failed. `reason` is errno as the failed write left it, or 0
// when it is not known.
void check_error_stream(int reason);

// Runs `write`, which writes to std::cerr, then checks the stream: errno is
// cleared before and read straight after, so that a failure's reason is the
// failed write's own. std::cerr is tied to std::cout: every write to it
// flushes standard output first, and nothing looks at that flush's result.
// So standard output is flushed and checked here first, and its failure ends
// the run with its own reason before anything of `write` reaches standard
// error; the tie then finds nothing to flush.
template <typename write_function>
void write_error_stream(write_function&& write) {
  flush_standard_output();
  errno = 0;
  write(std::cerr);
  check_error_stream(errno);
}

}  // namespace graphinv

#endif  // GRAPHINV_IO_CHECKED_WRITES_H_
