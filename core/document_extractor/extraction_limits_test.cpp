// Documents made to exhaust the machine, extracted by the real converter and
// the real reader program under small limits: each extraction ends within
// them (no child process grows past its address space) and leaves no media
// behind. The limits here are those of ExtractionLimits scaled down, so that
// every bomb is small and each test takes seconds.

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/document_extractor/document_files_test_util.h"
#include "core/document_extractor/extract_document.h"
#include "core/document_extractor/test_documents.h"

namespace core::document_extractor {
namespace {

namespace td = test_documents;
using td::RepeatedData;

constexpr uint64_t kMiB = uint64_t{1} << 20;

class ExtractionBombs : public DocumentFiles {
 protected:
  ExtractionBombs() {
    limits_.address_space_bytes = 512 * kMiB;
    limits_.file_size_bytes = 16 * kMiB;
    limits_.cpu_seconds = 60;
    limits_.max_output_bytes = kMiB;
    limits_.max_media_bytes = 4 * kMiB;
    limits_.max_media_entries = 200;
  }

  static bool pandoc_installed() { return std::system("pandoc --version >/dev/null 2>&1") == 0; }

  // Extracts with the real processes: pandoc when `with_pandoc` and it is
  // installed, and the reader program beside this test binary.
  tl::expected<ExtractedDocument, std::string> extract(const std::filesystem::path& source, bool with_pandoc) {
    SpawnedConverterProcess processes;
    const ChildProcessReaders readers(processes);
    if (with_pandoc) return extract_document(source, media(), processes, readers, limits_);
    FakeNoPandoc no_pandoc;
    return extract_document(source, media(), no_pandoc, readers, limits_);
  }

  // The largest resident size that any child process of this test reached.
  static uint64_t largest_child_bytes() {
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
  }

  std::filesystem::path media() const { return dir_ / "media"; }

  // Every start of pandoc fails: the built-in stage alone.
  class FakeNoPandoc final : public ConverterProcess {
   public:
    tl::expected<ProcessOutcome, std::string> run(const std::vector<std::string>&, const RunLimits&) override {
      return tl::unexpected(std::string("No such file or directory (os error 2)"));
    }
  };

  ExtractionLimits limits_;
};

// The head and tail of word/document.xml around a body.
RepeatedData document_around(std::string head_body, std::string block, uint64_t repeat, std::string tail_body) {
  const std::string doc = td::document_xml("@");
  const size_t at = doc.find('@');
  return {doc.substr(0, at) + head_body, std::move(block), repeat, tail_body + doc.substr(at + 1)};
}

// Mended: a 2 MB PDF whose content stream inflates to 2 GiB took more than
// 8 GB of memory in the built-in reader. Here 1 GiB against a limit of 512
// MiB: the reader program fails to hold the stream and gives the page its
// heading alone.
TEST_F(ExtractionBombs, PdfContentStreamThatInflatesPastTheMemoryLimit) {
  if (ChildProcessReaders::kAddressSpaceUnlimited) {
    GTEST_SKIP() << "the sanitizer build runs the reader program without an address-space limit";
  }
  std::string saves;  // "q": save the graphics state, half a million times a mebibyte
  for (uint64_t i = 0; i < kMiB / 2; ++i) saves += "q ";
  const std::string bomb = td::pdf_with_content({"", saves, 1024, ""});
  ASSERT_LT(bomb.size(), 2 * kMiB);
  auto got = extract(file("bomb.pdf", bomb), false);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->content, "# Extracted from PDF\n\n\n## Page 1\n\n\n");
  EXPECT_LE(largest_child_bytes(), limits_.address_space_bytes);
}

// Mended: a 1.9 MB Word text bomb took more than 8 GB inside pandoc, and a
// 74 KB document nested 4 million levels deep took 6 GB. pandoc runs out of
// its address space; the built-in reader stops at its member and nesting
// caps; nothing stays in the media folder.
TEST_F(ExtractionBombs, WordTextBombAndDeepNesting) {
  if (!pandoc_installed()) GTEST_SKIP() << "pandoc is not installed";
  std::string opens;
  for (int i = 0; i < 209'715; ++i) opens += "<w:p>";
  struct Case {
    const char* name;
    RepeatedData document;
  };
  const Case cases[] = {
      {"text.docx", document_around("<w:p><w:r><w:t>", std::string(kMiB, 'a'), 1024, "</w:t></w:r></w:p>")},  // 1 GiB
      {"deep.docx", document_around("", opens, 5, "")},  // a million levels
  };
  for (const Case& c : cases) {
    const std::string bomb = td::docx_of(c.document);
    ASSERT_LT(bomb.size(), 2 * kMiB) << c.name;
    auto path = file(c.name, bomb);
    auto got = extract(path, true);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), "All extraction methods failed for: " + path.string());
    EXPECT_FALSE(std::filesystem::exists(media())) << c.name;
  }
  if (!ChildProcessReaders::kAddressSpaceUnlimited) {
    EXPECT_LE(largest_child_bytes(), limits_.address_space_bytes);
  }
}

// Mended: a 3.9 MB Word document wrote 3.8 GB of media and reported
// success. The conversion stops when the media folder passes its cap, the
// folder goes, and the built-in reader gives the text.
TEST_F(ExtractionBombs, MediaFloodStopsTheConversion) {
  if (!pandoc_installed()) GTEST_SKIP() << "pandoc is not installed";
  const std::vector<RepeatedData> images(10, RepeatedData{"\x89PNG\r\n\x1a\n", std::string(kMiB, '\0'), 8, ""});
  const std::string bomb = td::docx_of(
      document_around(td::paragraph({"Words before the pictures."}) + td::image_paragraphs(10), "", 0, ""), images);
  ASSERT_LT(bomb.size(), kMiB);
  auto got = extract(file("pictures.docx", bomb), true);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->method, ExtractionMethod::BuiltIn);
  EXPECT_NE(got->content.find("Words before the pictures."), std::string::npos) << got->content;
  EXPECT_FALSE(std::filesystem::exists(media()));
  if (!ChildProcessReaders::kAddressSpaceUnlimited) {
    EXPECT_LE(largest_child_bytes(), limits_.address_space_bytes);
  }
}

// What a program prints is read up to the output cap, and a file is read
// as plain text up to it too.
TEST_F(ExtractionBombs, OutputPastTheCapFailsEachStage) {
  auto path = file("long.txt", std::string(2 * kMiB, 'x'));
  auto got = extract(path, false);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "All extraction methods failed for: " + path.string());
  limits_.max_output_bytes = 4 * kMiB;
  auto within = extract(path, false);
  ASSERT_TRUE(within) << within.error();
  EXPECT_EQ(within->content.size(), 2 * kMiB);
}

}  // namespace
}  // namespace core::document_extractor
