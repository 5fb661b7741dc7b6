// A copy of the program without one of the modules it loads on demand: the
// reader module of PDF and Word imports. doctor names it, and a PDF import
// fails naming it, instead of "ok" and a bare "All extraction methods failed".

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/document_extractor/test_documents.h"
#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace td = core::document_extractor::test_documents;

TEST(ProgramCopy, WithoutTheReaderModuleDoctorAndImportNameIt) {
  FixtureWiki wiki;
  // The program, its reader program and its HTTP module, without the reader module.
  const fs::path built = fs::path(LUMARQ_CLI_BINARY).parent_path();
  const fs::path copy = wiki.dir().path() / "bin";
  fs::create_directories(copy);
  for (const char* file : {"lumarq-cli", "lumarq-docreader", "liblumarq_http.so"}) {
    fs::copy_file(built / file, copy / file);
  }
  RunOptions options = wiki.options();
  // The launcher runs the copy in place of the built program.
  options.launcher = {"sh", "-c", "shift; exec \"$0\" \"$@\"", (copy / "lumarq-cli").string()};
  wiki.dir().write("emptybin/.keep", "");
  options.env["PATH"] = wiki.dir().path().string() + "/emptybin";  // no pandoc
  const std::string module = (copy / "liblumarq_docreaders.so").string();

  RunResult doctor = run_cli({"doctor"}, options);
  EXPECT_EQ(doctor.status, 0);
  EXPECT_TRUE(doctor.out.starts_with("doctor=needs attention\n")) << doctor.out;
  EXPECT_NE(doctor.out.find("recommendation=cannot load module " + module + ": "), std::string::npos) << doctor.out;
  EXPECT_NE(doctor.out.find("; PDF and Word imports fail until lumarq-docreader and liblumarq_docreaders.so are "
                            "beside the program\n"),
            std::string::npos)
      << doctor.out;
  EXPECT_EQ(doctor.out.find("liblumarq_http.so"), std::string::npos) << doctor.out;

  wiki.dir().write("docs/paper.pdf", td::pdf({td::pdf_text_content("Hello")}));
  const std::string source = fs::canonical(wiki.dir().path() / "docs/paper.pdf").string();
  RunResult imported = run_cli({"import", "docs/paper.pdf"}, options);
  EXPECT_EQ(imported.out, "");
  EXPECT_TRUE(imported.err.starts_with("error: All extraction methods failed for: " + source + ": cannot load module " +
                                       module + ": "))
      << imported.err;
  EXPECT_EQ(imported.status, 1);

  // With the module beside it, the same copy is whole again.
  fs::copy_file(built / "liblumarq_docreaders.so", copy / "liblumarq_docreaders.so");
  RunResult whole = run_cli({"doctor"}, options);
  EXPECT_TRUE(whole.out.starts_with("doctor=ok\n")) << whole.out;
  EXPECT_EQ(run_cli({"import", "docs/paper.pdf"}, options).status, 0);
}

}  // namespace
}  // namespace e2e
