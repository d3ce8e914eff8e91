/*
 * Makes writes to the standard streams fail and checks that the failure surfaces as a
 * stream_failure with the right text, and that no lost output turns up later. Standard error is
 * broken by swapping the buffer of std::cerr, standard output by pointing descriptor 1 at
 * /dev/full, where each write fails with ENOSPC. Both streams belong to the whole process, so each
 * test must put back what it replaced before the next one runs.
 */
#include "io/checked_writes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

#include <gtest/gtest.h>

namespace graphinv {
namespace {

// The message of the stream_failure that `write` raises, or "" for none.
template <typename write_function>
std::string failure_of(write_function&& write) {
  try {
    write();
  } catch (const stream_failure& failure) {
    return failure.what();
  }
  return "";
}

// A stream buffer whose every write fails, leaving `reason` in errno.
class failing_buffer : public std::streambuf {
 public:
  explicit failing_buffer(int reason) : reason_(reason) {}

 protected:
  // No put area is set, so the first character already comes here. Returning eof tells the stream
  // that the write failed.
  int_type overflow(int_type) override {
    errno = reason_;
    return traits_type::eof();
  }

 private:
  int reason_;
};

TEST(StandardStreams, AFailedWriteToTheErrorStreamNamesItsReasonOrSaysThereWasNone) {
  static const struct {
    const char* name;
    // With errno at 0 there is no system text to quote, so the message must say so in its own
    // words.
    int reason;
    std::string message;
  } cases[] = {
      {"with a reason", ENOSPC, "cannot write standard error: No space left on device"},
      {"without one", 0, "cannot write standard error: a write failed without a reason"},
  };
  std::streambuf* const saved = std::cerr.rdbuf();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    failing_buffer buffer(c.reason);
    std::cerr.rdbuf(&buffer);
    EXPECT_EQ(failure_of([] { write_error_stream([](std::ostream& out) { out << "row\n"; }); }),
              c.message);
    // The failing buffer is destroyed at the end of this pass, so std::cerr has to let go of it
    // first.
    std::cerr.rdbuf(saved);
    std::cerr.clear();
  }
  // A write after the failures must succeed, which shows that they leave nothing behind.
  EXPECT_EQ(failure_of([] { write_error_stream([](std::ostream& out) { out << ""; }); }), "");
}

// Points descriptor 1 at `descriptor` while it lives, then back.
class redirected_output {
 public:
  explicit redirected_output(int descriptor) : saved_(dup(1)) {
    // Text still buffered belongs to the old target, so it is flushed before descriptor 1 moves.
    std::fflush(stdout);
    dup2(descriptor, 1);
  }
  ~redirected_output() {
    // The error flag sits in stdout and not in the descriptor, so it would outlast the
    // redirection.
    std::clearerr(stdout);
    dup2(saved_, 1);
    close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  redirected_output(const redirected_output&) = delete;
  redirected_output& operator=(const redirected_output&) = delete;

 private:
  int saved_;
};

TEST(StandardStreams, AFailedWriteToStandardOutputEndsWithItsReasonAndLeavesNothingBuffered) {
  const int full = open("/dev/full", O_WRONLY);
  const int file = memfd_create("checked_writes_test", 0);
  ASSERT_GE(full, 0);
  ASSERT_GE(file, 0);
  // Four times BUFSIZ is meant to overflow the stdio buffer, so that the device is reached during
  // the call.
  const std::string longer_than_the_buffer(BUFSIZ * 4, 'x');
  {
    const redirected_output to_full(full);
    put_line("buffered, then lost with the failed write");
    EXPECT_EQ(failure_of([&] { print_output("%s", longer_than_the_buffer.c_str()); }),
              "cannot write standard output: No space left on device");
    // Descriptor 1 now leads to an empty file, and the flush below would deliver there whatever
    // the failed write had left buffered. The two redirections are undone in reverse order, so the
    // original target returns last.
    const redirected_output to_file(file);
    std::fflush(stdout);
  }
  EXPECT_EQ(lseek(file, 0, SEEK_END), 0) << "written after the failure";
  close(full);
  close(file);
}

TEST(StandardStreams, AWriteToTheErrorStreamFirstDeliversStandardOutputAndChecksIt) {
  // Text without a newline stays buffered whether standard output is line
  // or fully buffered, so the failure comes from the flush before the write.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  std::stringbuf captured;
  std::streambuf* const saved = std::cerr.rdbuf(&captured);
  {
    const redirected_output to_full(full);
    print_output("%s", "a listing without its newline");
    // The message names standard output although the call writes to standard error: the earlier
    // text is delivered first, and its failure must keep the row from being written.
    EXPECT_EQ(failure_of([] { write_error_stream([](std::ostream& out) { out << "row\n"; }); }),
              "cannot write standard output: No space left on device");
  }
  std::cerr.rdbuf(saved);
  std::cout.clear();
  EXPECT_EQ(captured.str(), "") << "written to standard error after standard output failed";
  close(full);
}

}  // namespace
}  // namespace graphinv
