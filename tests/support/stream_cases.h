// The failure tables of the end-to-end tests: each row attaches one standard
// stream in some way, runs the executable and expects its end, so that every
// table shares one loop.
#ifndef GRAPHINV_TESTS_SUPPORT_STREAM_CASES_H_
#define GRAPHINV_TESTS_SUPPORT_STREAM_CASES_H_

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_executable.h"

namespace graphinv_test {

struct stream_case {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;
  standard_stream stream;  // the one stream not left as run_request's default
  stream_setup setup;
  std::string path;  // with from_path
  int exit_status;
  std::string standard_output;  // as without_seconds gives it
  std::string standard_error;   // "" where standard error is not captured
};

// Runs the executable as `row` says and expects it to end by exit (not a
// signal) with its status and exactly its output on both streams.
void expect_stream_case(const stream_case& row);

// expect_stream_case for every row of `rows`, each named in its failures.
template <std::size_t count>
void expect_stream_cases(const stream_case (&rows)[count]) {
  for (const stream_case& row : rows) {
    SCOPED_TRACE(row.name);
    expect_stream_case(row);
  }
}

}  // namespace graphinv_test

#endif  // GRAPHINV_TESTS_SUPPORT_STREAM_CASES_H_
