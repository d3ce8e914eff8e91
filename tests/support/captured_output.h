// Capturing what this process writes to standard output or standard error,
// for the tests that run the stages in-process and for the fuzzer, which has
// no test framework: the one way the tests capture an output stream.
#ifndef GRAPHINV_TESTS_SUPPORT_CAPTURED_OUTPUT_H_
#define GRAPHINV_TESTS_SUPPORT_CAPTURED_OUTPUT_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace graphinv_test {

// Points descriptor 1 or 2 at an in-memory file while it lives; finish()
// points it back and returns what was written meanwhile, through stdio or
// the C++ streams. A check that could not see the output would pass unseen,
// so a capture that cannot be set up aborts.
class captured_output {
 public:
  explicit captured_output(int descriptor)
      : descriptor_(descriptor), saved_(dup(descriptor)), file_(memory_file(descriptor)) {
    flush();
    if (saved_ < 0 || file_ < 0 || ftruncate(file_, 0) != 0 || lseek(file_, 0, SEEK_SET) != 0 ||
        dup2(file_, descriptor) != descriptor) {
      std::abort();
    }
  }
  ~captured_output() { restore(); }
  captured_output(const captured_output&) = delete;
  captured_output& operator=(const captured_output&) = delete;

  std::string finish() {
    restore();
    std::string written(static_cast<std::size_t>(lseek(file_, 0, SEEK_END)), '\0');
    if (!written.empty() && pread(file_, written.data(), written.size(), 0) < 0) written.clear();
    return written;
  }

 private:
  void flush() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(descriptor_ == 1 ? stdout : stderr);
  }

  void restore() {
    if (saved_ < 0) return;
    flush();
    dup2(saved_, descriptor_);
    close(saved_);
    saved_ = -1;
  }

  // One in-memory file per descriptor serves every capture of it.
  static int memory_file(int descriptor) {
    static const int files[] = {-1, memfd_create("graphinv_stdout", 0),
                                memfd_create("graphinv_stderr", 0)};
    return descriptor == 1 || descriptor == 2 ? files[descriptor] : -1;
  }

  const int descriptor_;
  int saved_;
  const int file_;
};

}  // namespace graphinv_test

#endif  // GRAPHINV_TESTS_SUPPORT_CAPTURED_OUTPUT_H_
