#pragma once
// Test fixture of the readers' tests: a temporary folder to write documents
// into.

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/test_support/temp_dir.h"

namespace core::document_extractor {

class DocumentFiles : public ::testing::Test {
 protected:
  // Writes `bytes` to the file `name` in the folder and returns its path.
  std::filesystem::path file(std::string_view name, const std::string& bytes) {
    dir_.write(name, bytes);
    return dir_ / name;
  }

  test_support::TempDir dir_;
};

}  // namespace core::document_extractor
