#include "core/index/index_damage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/base/clock.h"
#include "core/test_support/temp_dir.h"

namespace core::index {
namespace {

namespace fs = std::filesystem;

// The copy of a damaged index is named by the clock given, and a second one
// in the same second never replaces the first.
TEST(SetAsideDamagedIndex, NamesTheCopyByTheClockAndKeepsEveryCopy) {
  test_support::TempDir tmp;
  const fs::path index = tmp / ".index";
  const std::string damaged(4096, 'x');
  base::FakeClock clock(1700000000);

  tmp.write(".index/wiki.db", damaged);
  auto first = set_aside_damaged_index(tmp.path(), clock);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->file, index / "wiki.db.damaged-1700000000");
  EXPECT_FALSE(fs::exists(index / "wiki.db"));

  tmp.write(".index/wiki.db", damaged);
  auto second = set_aside_damaged_index(tmp.path(), clock);
  ASSERT_TRUE(second.has_value() && second->has_value());
  EXPECT_EQ((*second)->file, index / "wiki.db.damaged-1700000000-2");
  EXPECT_EQ(tmp.read(".index/wiki.db.damaged-1700000000"), damaged);

  // A missing database is no damage.
  auto none = set_aside_damaged_index(tmp.path(), clock);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace core::index
