/*
 * Checks the form of new block ids, the evenness of their characters and that two threads do not
 * repeat each other's ids. The ids are really random, so the limits are set wide enough that
 * chance failures are negligible.
 */
#include "core/parser/id.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <array>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace core::parser {
namespace {

TEST(BlockIdTest, HasTheIdForm) {
  const re2::RE2 form{std::string(kBlockIdPattern)};
  for (int i = 0; i < 1000; ++i) {
    std::string id = new_block_id();
    EXPECT_EQ(id.size(), kBlockIdLength);
    EXPECT_TRUE(re2::RE2::FullMatch(id, form)) << id;
  }
}

TEST(BlockIdTest, DrawsEveryCharacterEvenlyInEveryPlace) {
  // 62000 ids: about 1000 of each character per place (standard deviation
  // about 31); a biased or stuck generator falls far outside the band.
  constexpr int kIds = 62000;
  // Indexed by character code, then by place; 128 rows suffice because the alphabet is ASCII.
  std::array<std::array<int, 8>, 128> counts{};
  for (int i = 0; i < kIds; ++i) {
    std::string id = new_block_id();
    // Index 2 skips the fixed "b-".
    for (size_t place = 0; place < 8; ++place) ++counts[static_cast<unsigned char>(id[2 + place])][place];
  }
  for (char c : kBlockIdAlphabet) {
    for (size_t place = 0; place < 8; ++place) {
      int n = counts[static_cast<unsigned char>(c)][place];
      // The band lies more than nine standard deviations from the mean on both sides.
      EXPECT_GT(n, 700) << c << " at " << place;
      EXPECT_LT(n, 1300) << c << " at " << place;
    }
  }
}

TEST(BlockIdTest, ThreadsDrawDifferentIds) {
  std::vector<std::string> a(500);
  std::vector<std::string> b(500);
  std::thread t1([&] {
    for (auto& id : a) id = new_block_id();
  });
  std::thread t2([&] {
    for (auto& id : b) id = new_block_id();
  });
  t1.join();
  t2.join();
  std::set<std::string> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  // The set drops duplicates, so 1000 entries prove that no id repeated within or across the
  // threads.
  EXPECT_EQ(all.size(), 1000u);
}

}  // namespace
}  // namespace core::parser
