/*
 * Checks how read_edge_lines turns bytes into lines of tokens and one flat list of names, which
 * inputs it refuses, and what its outputs hold after the stream fails. Most tests go through
 * read(), which starts from empty containers, and refusal_of() turns the exception of a refused
 * input into text to compare. The tests of failing streams call read_edge_lines directly on a
 * stream buffer of their own, because they look at the stream or the containers after the
 * exception, and read() would lose both.
 */
#include "graph_input/edge_list_reader.h"

#include <new>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "io/failures.h"
#include "support/expected_output.h"

namespace graphinv {
namespace {

struct read_result {
  edge_lines lines;
  node_names names;
};

read_result read(const std::string& input) {
  std::istringstream in(input);
  read_result result;
  read_edge_lines(in, result.lines, result.names);
  return result;
}

// The message of the refusal that reading `input` raises, or "" for none.
std::string refusal_of(const std::string& input) {
  // Only a refusal is turned into text. Any other exception passes through and fails the calling
  // test.
  try {
    read(input);
  } catch (const input_refused& refusal) {
    return refusal.what();
  }
  return "";
}

// Each space or tab ends a token, so two in a row enclose an empty one. At the end of a line
// separators, carriage returns, vertical tabs and form feeds are dropped, but anywhere else the
// last three are ordinary bytes of a name.
TEST(EdgeListReader, CutsEachLineIntoTokens) {
  static const struct {
    const char* name;
    // A std::string with an explicit length can hold a zero byte, where a plain literal would
    // stop. The literals with 0xA0 are split because a hex escape would also swallow the following
    // b as a digit.
    std::string line;
    line_tokens tokens;
  } cases[] = {
      {"space", "a b", {"a", "b"}},
      {"tab", "a\tb", {"a", "b"}},
      {"two spaces", "a  b", {"a", "", "b"}},
      {"space then tab", "a \tb", {"a", "", "b"}},
      {"leading space", " a b", {"", "a", "b"}},
      {"leading tab", "\ta\tb", {"", "a", "b"}},
      {"three names", "a b c", {"a", "b", "c"}},
      {"trailing separators", "a b \t \t ", {"a", "b"}},
      {"carriage return at the end", "a b\r", {"a", "b"}},
      {"vertical tab at the end", "a b \v", {"a", "b"}},
      {"form feed at the end", "a b\f", {"a", "b"}},
      {"carriage return inside", "a\r b", {"a\r", "b"}},
      {"form feed inside", "a\f b", {"a\f", "b"}},
      {"vertical tab is no separator", "a\vb c", {"a\vb", "c"}},
      {"leading carriage return", "\ra b", {"\ra", "b"}},
      {"byte 0xA0 is no space",
       "a\xA0"
       "b c",
       {"a\xA0"
        "b",
        "c"}},
      {"two-byte UTF-8 letter", "\xC3\xA9 b", {"\xC3\xA9", "b"}},
      {"number sign is data", "# a", {"#", "a"}},
      {"zero byte inside a name", std::string("a\0b c", 5), {std::string("a\0b", 3), "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const read_result result = read(c.line + "\n");
    // This must stop the test on a wrong count, since the next check reads element 0.
    ASSERT_EQ(result.lines.size(), 1u);
    EXPECT_EQ(result.lines[0], c.tokens);
    EXPECT_EQ(node_names(c.tokens.begin(), c.tokens.end()), result.names);
  }
}

TEST(EdgeListReader, KeepsLinesInInputOrderAndNamesInReadingOrder) {
  const read_result result = read("a b\nb c\nc a\n");
  EXPECT_EQ(result.lines, (edge_lines{{"a", "b"}, {"b", "c"}, {"c", "a"}}));
  // Names are not made distinct while reading: b ends the first line and starts the second, so it
  // stands here twice. Removing duplicates is left to build_names_map.
  EXPECT_EQ(result.names, (node_names{"a", "b", "b", "c", "c", "a"}));
}

TEST(EdgeListReader, WholeInputsThatReadAlike) {
  static const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"last newline", "a b\nb c d\na b\n"},
      {"no last newline", "a b\nb c d\na b"},
      {"CRLF", "a b\r\nb c d\r\na b\r\n"},
      {"blank lines around and between", "\n  \t\na b\n\r\nb c d\n\na b\n\n"},
  };
  // The repeated line "a b" is kept both times, the third name of "b c d" stays, and blank lines
  // leave no empty entry behind.
  const edge_lines expected_lines{{"a", "b"}, {"b", "c", "d"}, {"a", "b"}};
  const node_names expected_names{"a", "b", "b", "c", "d", "a", "b"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const read_result result = read(c.input);
    EXPECT_EQ(result.lines, expected_lines);
    EXPECT_EQ(result.names, expected_names);
  }
}

TEST(EdgeListReader, InputsWithoutEdgesGiveNothing) {
  for (const char* input : {"", "\n", "\n\n", " \t \n", "\r\n", "\v\f\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(input)));
    const read_result result = read(input);
    EXPECT_TRUE(result.lines.empty());
    EXPECT_TRUE(result.names.empty());
  }
}

TEST(EdgeListReader, RefusesALineWithOneNameNamingItsLine) {
  static const struct {
    const char* name;
    std::string input;
    int line;
  } cases[] = {
      {"first line", "a\nb c\n", 1},
      {"after blank lines", "\n\na b\n \nc\n", 5},
      {"last line without newline", "a b\nb", 2},
      {"wrong separator", "a b\na,b\n", 2},
      {"name then carriage return", "a\r\n", 1},
      {"trailing spaces do not make a second name", "a b\nc  \t\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal_of(c.input), graphinv_test::one_name_refusal(c.line));
  }
}

// A stream buffer whose every read runs out of memory.
class exhausted_buffer : public std::streambuf {
 protected:
  // With no get area set, the first read already lands here. An istream normally swallows an
  // exception from its buffer and just sets badbit, which a reading loop could mistake for the end
  // of the input.
  int_type underflow() override { throw std::bad_alloc(); }
};

TEST(EdgeListReader, RunningOutOfMemoryIsNotTheEndOfInput) {
  exhausted_buffer buffer;
  std::istream in(&buffer);
  edge_lines lines;
  node_names names;
  EXPECT_THROW(read_edge_lines(in, lines, names), std::bad_alloc);
  // The caller's stream must come back with its default exception mask, even when reading ends by
  // an exception.
  EXPECT_EQ(in.exceptions(), std::ios::goodbit);
}

// A stream buffer that gives `data` and then fails its next read.
class failing_buffer : public std::streambuf {
 public:
  explicit failing_buffer(std::string data) : data_(std::move(data)) {
    // The pointers refer to the member, not the parameter, so they are set after the move. Once
    // these bytes are used up, the next read calls underflow.
    setg(data_.data(), data_.data(), data_.data() + data_.size());
  }

 protected:
  int_type underflow() override { throw stream_failure("read failed"); }

 private:
  std::string data_;
};

TEST(EdgeListReader, AReadErrorPassesOutAndTheLineItCutShortIsNotKept) {
  static const struct {
    const char* name;
    std::string data;
  } cases[] = {
      {"at the start of a line", "a b\n"},
      {"after one name, which alone would be refused", "a b\nq"},
      {"after two names", "a b\nc d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    failing_buffer buffer(c.data);
    std::istream in(&buffer);
    edge_lines lines;
    node_names names;
    EXPECT_THROW(read_edge_lines(in, lines, names), stream_failure);
    // The first line was complete before the failure and stays. For "a b\nc d" neither the second
    // line nor its names c and d may appear, so both containers still describe the same lines.
    EXPECT_EQ(lines, (edge_lines{{"a", "b"}}));
    EXPECT_EQ(names, (node_names{"a", "b"}));
  }
}

}  // namespace
}  // namespace graphinv
