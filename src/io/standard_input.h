// Standard input as the stream the edge-list reader reads.
#ifndef GRAPHINV_IO_STANDARD_INPUT_H_
#define GRAPHINV_IO_STANDARD_INPUT_H_

#include <array>
#include <streambuf>

namespace graphinv {

// A read-only stream buffer over descriptor 0 whose failed read throws
// stream_failure("cannot read standard input: <reason>"), so that the bytes
// before it are never taken for a whole last line. A read interrupted by a
// signal is retried; one that would block fails, as nothing waits for it.
class standard_input_buffer : public std::streambuf {
 public:
  standard_input_buffer() = default;
  standard_input_buffer(const standard_input_buffer&) = delete;
  standard_input_buffer& operator=(const standard_input_buffer&) = delete;

 protected:
  int_type underflow() override;

 private:
  std::array<char, 64 * 1024> buffer_{};
};

}  // namespace graphinv

#endif  // GRAPHINV_IO_STANDARD_INPUT_H_
