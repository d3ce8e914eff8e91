/*
 * Hands an input stream bytes from descriptor 0, one read at a time, refilling only when the
 * buffer is used up.
 */
#include "io/standard_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "io/failures.h"

namespace graphinv {

standard_input_buffer::int_type standard_input_buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  ssize_t count;
  do {
    count = read(STDIN_FILENO, buffer_.data(), buffer_.size());
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    throw stream_failure(std::string("cannot read standard input: ") + std::strerror(errno));
  }
  if (count == 0) return traits_type::eof();
  // Only the count bytes just read become readable, so a short read is enough.
  setg(buffer_.data(), buffer_.data(), buffer_.data() + count);
  return traits_type::to_int_type(*gptr());
}

}  // namespace graphinv
