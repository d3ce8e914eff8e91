/*
 * A row turns into one request with a single attachment, so the other two streams keep their
 * captured default, and all four expectations are non-fatal, so one run reports every mismatch.
 */
#include "support/stream_cases.h"

#include "support/expected_output.h"

namespace graphinv_test {

void expect_stream_case(const stream_case& row) {
  run_request request;
  request.arguments = row.arguments;
  request.input = row.input;
  request.attach(row.stream, row.setup, row.path);
  const run_result result = run_executable(request);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, row.exit_status);
  EXPECT_EQ(without_seconds(result.standard_output), row.standard_output);
  EXPECT_EQ(result.standard_error, row.standard_error);
}

}  // namespace graphinv_test
