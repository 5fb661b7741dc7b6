/*
 * Checks the order of sources, the error chains and the trimming of the command text readers.
 * Files come from a temporary folder and standard input from string streams, whose read position
 * shows whether they were touched. A stream buffer that throws stands for a failing device.
 */
#include "cli/text_input.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "core/test_support/temp_dir.h"

namespace cli {
namespace {

// A stream whose first read fails, as a broken standard input does.
class FailingBuf : public std::streambuf {
 protected:
  // istream::read catches the exception and sets badbit, which leads read_stdin_to_string into its
  // error branch and not to a normal end.
  int_type underflow() override { throw std::runtime_error("read failed"); }
};

const std::string kMissingQuestion = "missing question; pass it as an argument or use --stdin";

TEST(ResolveTextInput, FirstSourcePresentWins) {
  core::test_support::TempDir dir;
  auto file = dir.path() / "instructions.txt";
  // The outer spaces and the line feed must come back, as resolve_text_input does not trim.
  dir.write("instructions.txt", "  from file\n");

  // Shared by the first three calls, so the one that really reads it has to come last.
  std::istringstream in("from stdin");
  // A value wins: the (missing) file is not opened and standard input is not read.
  auto value = resolve_text_input(std::string(" value "), dir.path() / "missing.txt", true, in);
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, std::optional<std::string>(" value "));
  // Position 0 shows that nothing was consumed, although use_stdin was true.
  EXPECT_EQ(in.tellg(), 0);

  auto from_file = resolve_text_input(std::nullopt, file, true, in);
  ASSERT_TRUE(from_file);
  EXPECT_EQ(*from_file, std::optional<std::string>("  from file\n"));
  EXPECT_EQ(in.tellg(), 0);

  auto from_stdin = resolve_text_input(std::nullopt, std::nullopt, true, in);
  ASSERT_TRUE(from_stdin);
  EXPECT_EQ(*from_stdin, std::optional<std::string>("from stdin"));

  std::istringstream unread("unused");
  auto none = resolve_text_input(std::nullopt, std::nullopt, false, unread);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

TEST(ResolveTextInput, ReadFailures) {
  core::test_support::TempDir dir;
  // In UTF-8 the byte e9 opens a three-byte character, so a text that ends with it is invalid.
  dir.write("latin1.txt", "caf\xe9");
  std::istringstream in;

  auto missing = resolve_text_input(std::nullopt, dir.path() / "gone.txt", false, in);
  ASSERT_FALSE(missing);
  // The chain lists the added context first and the cause after it.
  EXPECT_EQ(missing.error().chain(), (std::vector<std::string>{"failed to read " + (dir.path() / "gone.txt").string(),
                                                               "No such file or directory (os error 2)"}));

  auto folder = resolve_text_input(std::nullopt, dir.path(), false, in);
  ASSERT_FALSE(folder);
  // Only the depth is checked for a folder: the context and one cause, whatever the system's
  // message says.
  EXPECT_EQ(folder.error().chain().size(), 2u);

  auto not_utf8 = resolve_text_input(std::nullopt, dir.path() / "latin1.txt", false, in);
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().chain(),
            (std::vector<std::string>{"failed to read " + (dir.path() / "latin1.txt").string(),
                                      std::string(kInvalidUtf8Message)}));

  // Standard input errors pass up alone.
  std::istringstream bad_stdin("caf\xe9");
  auto stdin_not_utf8 = resolve_text_input(std::nullopt, std::nullopt, true, bad_stdin);
  ASSERT_FALSE(stdin_not_utf8);
  EXPECT_EQ(stdin_not_utf8.error().chain(), std::vector<std::string>{std::string(kInvalidUtf8Message)});

  FailingBuf failing;
  std::istream broken(&failing);
  auto stdin_broken = read_stdin_to_string(broken);
  ASSERT_FALSE(stdin_broken);
  // One entry means that no context was added; the message itself is left open.
  EXPECT_EQ(stdin_broken.error().chain().size(), 1u);
}

TEST(ReadStdinToString, ReadsEverythingUnchanged) {
  // More than three buffers of 65536 bytes, so the text has to be joined from four reads. The tail
  // adds a carriage return and a two-byte character, which must both survive unchanged.
  std::string big(200000, 'x');
  big += "\r\n\xc3\xa9 end\n";
  std::istringstream in(big);
  auto text = read_stdin_to_string(in);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, big);

  // Empty input is a success with an empty text; only require_text_input turns it into an error.
  std::istringstream empty;
  auto nothing = read_stdin_to_string(empty);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, "");
}

TEST(RequireTextInput, TrimsAndRequiresText) {
  struct Case {
    std::string name;
    std::optional<std::string> value;
    bool use_stdin;
    std::string stdin_text;
    std::optional<std::string> expected;  // none: the missing-question error
  };
  // U+00A0 and U+3000 are white space outside ASCII, so trimming only ASCII blanks would fail
  // these rows. The row with a blank value and stdin text expects the error, because a present
  // value rules out the stream.
  const std::vector<Case> cases = {
      {"value trimmed", " \n\tWhat is attention?\u00a0\n", false, "", "What is attention?"},
      {"value wins over stdin", "asked", true, "piped", "asked"},
      {"stdin trimmed", std::nullopt, true, "\n  piped question \u3000\n", "piped question"},
      {"blank value", "  \n ", false, "", std::nullopt},
      {"blank value with stdin", " ", true, "not read", std::nullopt},
      {"empty stdin", std::nullopt, true, "", std::nullopt},
      {"blank stdin", std::nullopt, true, " \r\n", std::nullopt},
      {"no source", std::nullopt, false, "ignored", std::nullopt},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.stdin_text);
    auto result = require_text_input(c.value, c.use_stdin, "question", in);
    if (c.expected) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().joined();
      EXPECT_EQ(*result, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().chain(), std::vector<std::string>{kMissingQuestion}) << c.name;
    }
    // Holds for blank values too: whenever a value is present, the stream must stay at its start.
    if (c.value) {
      EXPECT_EQ(in.tellg(), 0) << c.name << ": standard input was read";
    }
  }
}

}  // namespace
}  // namespace cli
