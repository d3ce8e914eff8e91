// graphinv_reference's description of a graph, its version, its usage
// status and its checked writes. The inversion modes are run by the peer
// comparison and graphinv-time's tests.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expected_output.h"
#include "support/run_executable.h"

namespace graphinv_test {
namespace {

// Runs graphinv_reference on small graphs given on standard input and compares its exit status and
// both streams with tables of expected text. run_reference() captures standard output unless a
// path is given, which is how the write failures are provoked with /dev/full. One test covers the
// descriptions, the other the ways the program ends.
const std::string progress_lines = indexing_line + building_line;

run_result run_reference(const std::vector<std::string>& arguments, const std::string& input,
                         const std::string& output_path = "") {
  run_request request;
  request.program = GRAPHINV_REFERENCE;
  request.arguments = arguments;
  request.input = input;
  // With a path, the program's output goes there and not into the result, so such cases expect an
  // empty standard_output.
  if (!output_path.empty()) {
    request.attach(standard_stream::output, stream_setup::from_path, output_path);
  }
  return run_executable(request);
}

TEST(ReferenceInversion, DescribesTheMatrixTheStagesBuild) {
  static const struct {
    const char* name;
    // In the first graph d is only named, so it gets a row and no edge, and the repeated b c
    // counts once: 4 nodes, 2 edges. Rows and columns follow the sorted names, whatever order the
    // input has them in; an edge b c stands in row b, column c.
    std::string input;
    std::string description;
  } cases[] = {
      {"a tab, a third token naming a node, an edge given twice",
       "b\tc\nc a d\nb c\n",
       R"({"n": 4, "edges": 2, "rows": [["-1", "0", "0", "0"], ["0", "-1", "r_b_c", "0"], )"
       R"(["r_c_a", "0", "-1", "0"], ["0", "0", "0", "-1"]], "symbols": ["r_b_c", "r_c_a"], )"
       R"("creation_order": ["r_c_a", "r_b_c"]})"},
      {"a loop gives way to the diagonal", "a a\na b\n",
       R"({"n": 2, "edges": 1, "rows": [["-1", "r_a_b"], ["0", "-1"]], "symbols": ["r_a_b"], )"
       R"("creation_order": ["r_a_b"]})"},
      {"the empty graph", "", R"({"n": 0, "edges": 0, "rows": [], "symbols": [], )"
                              R"("creation_order": []})"},
      {"quotes, backslashes, control and high bytes escaped one by one",
       "q\" \\\x01\xc3\xa9\n",
       R"({"n": 2, "edges": 1, "rows": [["-1", "0"], ["r_q\"_\\\u0001\u00c3\u00a9", "-1"]], )"
       R"("symbols": ["r_q\"_\\\u0001\u00c3\u00a9"], )"
       R"("creation_order": ["r_q\"_\\\u0001\u00c3\u00a9"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result result = run_reference({"--describe"}, c.input);
    EXPECT_EQ(result.exit_status, 0);
    // A successful description follows the two progress lines on the same stream, whereas a
    // refused input, in the test below, leaves standard output empty.
    EXPECT_EQ(result.standard_output, progress_lines + c.description + "\n");
    EXPECT_EQ(result.standard_error, "");
  }
}

TEST(ReferenceInversion, EndsWithItsDocumentedStatusAndOneLineOfReason) {
  // Linux's /dev/full fails each write with ENOSPC, whose message is the text after the last
  // colon.
  const std::string full = "graphinv_reference: cannot write standard output: "
                           "No space left on device\n";
  static const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    std::string output_path;
    // 1 is for refused input; 2 covers both wrong usage and output that could not be written.
    int status;
    std::string standard_output;
    std::string standard_error;  // the usage text only from its start
  } cases[] = {
      {"a refused input, as graphinv refuses it", {"--describe"}, "a b\nc\n", "", 1, "",
       one_name_message(2)},
      {"a refused input when inverting", {"default"}, "a b\nc\n", "", 1, "", one_name_message(2)},
      {"the version", {"--version"}, "", "", 0, "graphinv_reference " GRAPHINV_VERSION "\n", ""},
      {"no argument", {}, "", "", 2, "", "usage: graphinv_reference "},
      {"an unknown option", {"--describe-all"}, "", "", 2, "", "usage: graphinv_reference "},
      {"the version to a full device", {"--version"}, "", "/dev/full", 2, "", full},
      {"a description to a full device", {"--describe"}, "a b\n", "/dev/full", 2, "", full},
      {"a time to a full device", {"default"}, "a b\n", "/dev/full", 2, "", full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const run_result result = run_reference(c.arguments, c.input, c.output_path);
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.standard_output, c.standard_output);
    // An expected text that starts with "usage: " is compared only over its own length, here 26
    // characters, so the rest of the usage text may change. Any other text must match whole, so a
    // second line of reason would fail.
    const bool usage = c.standard_error.rfind("usage: ", 0) == 0;
    EXPECT_EQ(usage ? result.standard_error.substr(0, c.standard_error.size())
                    : result.standard_error,
              c.standard_error);
  }
}

}  // namespace
}  // namespace graphinv_test
