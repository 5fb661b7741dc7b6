#include "core/base/content_hash.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "core/test_support/temp_dir.h"

namespace core::base {
namespace {

// The inputs of the reference test vectors: byte i is i % 251.
std::string vector_input(size_t len) {
  std::string out(len, '\0');
  for (size_t i = 0; i < len; ++i) out[i] = static_cast<char>(i % 251);
  return out;
}

TEST(ContentHash, MatchesReferenceVectors) {
  EXPECT_EQ(content_hash(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(content_hash("abc"), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
  EXPECT_EQ(content_hash(vector_input(1)), "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213");
  EXPECT_EQ(content_hash(vector_input(1024)), "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7");
  EXPECT_EQ(content_hash(vector_input(1025)), "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444");
}

// Runs the b3sum program on a file and returns the digest it prints.
std::string b3sum_of(const std::filesystem::path& file) {
  std::string cmd = "b3sum --no-names '" + file.string() + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(ContentHash, AgreesWithB3sumAcrossChunkAndTreeSizes) {
  test_support::TempDir dir;
  // Sizes around the 64-byte block, the 1 KiB chunk and several tree levels;
  // text with a UTF-8 page and a CRLF line as a typical page file.
  std::vector<std::string> inputs = {"# Title\r\n\nBody with caf\xC3\xA9 ^b-abcdefgh\n"};
  for (size_t len : {63u, 64u, 65u, 1023u, 2048u, 2049u, 5000u, 1u << 16, (1u << 20) + 7}) {
    inputs.push_back(vector_input(len));
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::string name = "input" + std::to_string(i);
    dir.write(name, inputs[i]);
    std::string expected = b3sum_of(dir / name);
    ASSERT_EQ(expected.size(), kContentHashHexLength) << "b3sum gave: " << expected;
    EXPECT_EQ(content_hash(inputs[i]), expected) << "input of " << inputs[i].size() << " bytes";
  }
}

TEST(ContentHash, PiecesGiveTheDigestOfTheWhole) {
  const std::string input = vector_input(5000);
  for (size_t piece : {size_t{1}, size_t{64}, size_t{1023}, size_t{5000}}) {
    ContentHasher hasher;
    for (size_t at = 0; at < input.size(); at += piece) hasher.update(std::string_view(input).substr(at, piece));
    EXPECT_EQ(hasher.finish(), content_hash(input)) << piece;
  }
  EXPECT_EQ(ContentHasher().finish(), content_hash(""));
}

}  // namespace
}  // namespace core::base
