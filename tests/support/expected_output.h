// What the program writes as it runs: its progress lines and the message of
// a line holding one name, defined once for every test and check that looks
// at them.
#ifndef GRAPHINV_TESTS_SUPPORT_EXPECTED_OUTPUT_H_
#define GRAPHINV_TESTS_SUPPORT_EXPECTED_OUTPUT_H_

#include <cstddef>
#include <regex>
#include <string>

namespace graphinv_test {

// The progress lines, each with its newline, in the order a run writes
// them: indexing, building, then the five of the inversion and its checks,
// the first of which is inversion_line; "<seconds>" stands for the measured
// seconds (see without_seconds).
inline const std::string indexing_line = "Building the names_map\n";
inline const std::string building_line = "Building the adjacency matrix\n";
inline const std::string inversion_line = "Trying inversion\n";
inline const std::string inversion_lines = inversion_line +
                                           "<seconds> seconds to invert\n"
                                           "Trying copying\n"
                                           "Trying multiplication by -1\n"
                                           "Success\n";

// `output` with the seconds of its timing line, which vary from run to run,
// replaced by "<seconds>".
inline std::string without_seconds(const std::string& output) {
  static const std::regex timing("(^|\n)-?[0-9]+ seconds to invert\n");
  return std::regex_replace(output, timing, "$1<seconds> seconds to invert\n");
}

// The whole standard output of a run that reached "Success", as
// without_seconds gives it, with the node listing `listing` (empty for a
// quiet run) after the indexing line.
inline std::string successful_output(const std::string& listing = "") {
  return indexing_line + listing + building_line + inversion_lines;
}

// The reason the reader gives for refusing line `line` (counted from 1) for
// holding one name only.
inline std::string one_name_refusal(std::size_t line) {
  return "line " + std::to_string(line) +
         ": expected a source and a target name separated by a space or a tab";
}

// That refusal as the program writes it to standard error.
inline std::string one_name_message(std::size_t line) {
  return "graphinv: " + one_name_refusal(line) + "\n";
}

}  // namespace graphinv_test

#endif  // GRAPHINV_TESTS_SUPPORT_EXPECTED_OUTPUT_H_
