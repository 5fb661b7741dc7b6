/*
 * Checks where modules are looked up and how failures are worded: a missing library must be named
 * in the error, both from the class and from the table loader, and so must an unknown symbol. Each
 * outcome is asserted first, because reading error() of a tl::expected that holds a value is
 * undefined.
 */
#include "core/base/dynamic_module.h"

#include <gtest/gtest.h>

namespace core::base {
namespace {

TEST(DynamicModule, ExecutableFolderEndsWithSlash) {
  std::string folder = executable_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.front(), '/');
  // The closing slash lets a file name be appended to the folder directly.
  EXPECT_EQ(folder.back(), '/');
}

TEST(DynamicModule, MissingModuleNamesTheFile) {
  auto module = DynamicModule::open_beside_executable("liblumarq_no_such_module.so");
  ASSERT_FALSE(module.has_value());
  EXPECT_NE(module.error().find("cannot load module "), std::string::npos);
  EXPECT_NE(module.error().find("liblumarq_no_such_module.so"), std::string::npos);

  auto table = load_module_table("liblumarq_no_such_module.so", "entry");
  ASSERT_FALSE(table.has_value());
  EXPECT_NE(table.error().find("liblumarq_no_such_module.so"), std::string::npos);
}

TEST(DynamicModule, OpensASystemLibraryAndFindsASymbol) {
  // This is the name of glibc's math library, so the test needs a glibc system.
  auto module = DynamicModule::open_path("libm.so.6");
  ASSERT_TRUE(module.has_value()) << module.error();
  EXPECT_TRUE(module->symbol("cos").has_value());
  auto missing = module->symbol("no_such_symbol_here");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("no_such_symbol_here"), std::string::npos);
}

}  // namespace
}  // namespace core::base
