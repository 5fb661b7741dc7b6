// import end to end: each supported format through the built-in readers,
// the converter pandoc (the real one and a stand-in script), duplicates,
// unsupported formats and the failures, in text and JSON form.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/document_extractor/test_documents.h"
#include "tests/wiki_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
namespace td = core::document_extractor::test_documents;

// Which pandoc the program finds on its search path.
enum class Pandoc {
  kNone,    // none: the search path is an empty folder
  kSystem,  // the installed one
  kScript,  // the test's script in the folder "fakebin"
};

class Import : public ::testing::Test {
 protected:
  // Writes a source document under "docs/" and returns its canonical path.
  std::string source(const std::string& name, const std::string& bytes) {
    wiki.dir().write("docs/" + name, bytes);
    return fs::canonical(wiki.dir().path().string() + "/docs/" + name).string();
  }

  RunResult run(const std::vector<std::string>& args, Pandoc pandoc = Pandoc::kNone,
                std::vector<std::string> launcher = {}) {
    RunOptions options = wiki.options();
    options.launcher = std::move(launcher);
    wiki.dir().write("emptybin/.keep", "");
    if (pandoc == Pandoc::kNone) options.env["PATH"] = wiki.dir().path().string() + "/emptybin";
    if (pandoc == Pandoc::kScript) options.env["PATH"] = wiki.dir().path().string() + "/fakebin";
    return run_cli(args, options);
  }

  // A pandoc stand-in: the shell script `body`, after a line that appends
  // its arguments to "pandoc.log".
  void fake_pandoc(const std::string& body) {
    std::string log = wiki.dir().path().string() + "/pandoc.log";
    wiki.dir().write("fakebin/pandoc", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\n" + body + "\n");
    ::chmod((wiki.dir().path().string() + "/fakebin/pandoc").c_str(), 0755);
  }
  std::string pandoc_log() const {
    std::ifstream in(wiki.dir().path().string() + "/pandoc.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The raw copies of `name` in the raw folder, oldest name first.
  std::vector<std::string> raw_copies(const std::string& name) const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(wiki.root() + "/raw")) {
      std::string file = entry.path().filename().string();
      if (entry.is_regular_file() && file.size() > name.size() &&
          file.compare(file.size() - name.size(), name.size(), name) == 0 && file[file.size() - name.size() - 1] == '_')
        found.push_back(file);
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // The one raw copy of `name`.
  std::string raw_name(const std::string& name) const {
    std::vector<std::string> copies = raw_copies(name);
    return copies.size() == 1 ? copies[0] : "<" + std::to_string(copies.size()) + " copies of " + name + ">";
  }
  std::string read_wiki(const std::string& relative) const { return wiki.dir().read("wiki/" + relative); }
  bool wiki_has(const std::string& relative) const { return fs::exists(wiki.root() + "/" + relative); }

  // The rows of a query on the index, columns joined by "|".
  std::vector<std::string> rows(const std::string& query) const {
    std::vector<std::string> out;
    auto db = core::sqlite::Connection::open_read_only(wiki.root() + "/.index/wiki.db");
    if (!db) return out;
    auto stmt = (*db)->prepare(query);
    if (!stmt) return out;
    for (auto more = stmt->step(); more && *more; more = stmt->step()) {
      std::string row;
      for (int i = 0; i < stmt->column_count(); ++i) {
        row += (i ? "|" : "") + (stmt->column_type(i) == SQLITE_NULL ? std::string("NULL") : stmt->column_text(i));
      }
      out.push_back(row);
    }
    return out;
  }

  FixtureWiki wiki;
};

std::string extracted_page(const std::string& name, const std::string& raw, const std::string& method,
                           const std::string& format, const std::string& content) {
  return "# Extracted from " + name + "\n\nsource:: " + raw + "\nmethod:: " + method + "\nformat:: " + format +
         "\n\n## Extracted Content\n\n" + content;
}

std::string text_line(const std::string& raw_path, const std::string& page, bool duplicate, int blocks) {
  return "raw=" + raw_path + " page=" + page + " duplicate=" + (duplicate ? "true" : "false") +
         " blocks=" + std::to_string(blocks) + "\n";
}

std::string json_result(const std::string& raw_path, const std::string& extracted, const std::string& page,
                        bool duplicate, int blocks, const std::string& title) {
  auto quoted = [](const std::string& s) { return s == "null" ? s : "\"" + s + "\""; };
  return "{\n  \"raw_path\": \"" + raw_path + "\",\n  \"extracted_path\": " + quoted(extracted) +
         ",\n  \"page_id\": " + quoted(page) + ",\n  \"duplicate\": " + (duplicate ? "true" : "false") +
         ",\n  \"blocks\": " + std::to_string(blocks) + ",\n  \"title_guess\": \"" + title + "\"\n}\n";
}

const std::string kEmail =
    "From: Ann <ann@example.com>\r\n"
    "To: bob@example.com\r\n"
    "Subject: =?UTF-8?Q?Caf=C3=A9?= =?UTF-8?B?bWVudQ==?=\r\n"
    "Date: Fri, 15 Mar 2024 14:25:01 +0100\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "--outer\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Cr=C3=A8me br=\r\n"
    "=C3=BBl=C3=A9e tonight.\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=inner\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "U2VlIHRoZSBhdHRhY2hlZCBtZW51Lg==\r\n"
    "--inner\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<p>See the <b>attached</b> menu.</p>\r\n"
    "--inner--\r\n"
    "--outer\r\n"
    "Content-Type: application/pdf; name=menu.pdf\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQK\r\n"
    "--outer--\r\n";

TEST_F(Import, EachFormatThroughTheBuiltInReaders) {
  struct Case {
    std::string name;
    std::string bytes;
    std::string method;
    std::string format;
    std::string content;  // the extracted content, exactly
    int blocks;
    std::string title;
  };
  const std::string docx = td::docx(
      td::document_xml(td::paragraph({"First paragraph."}) +
                       "<w:p><w:r><w:t>Outer text</w:t></w:r><w:r><w:txbx><w:p><w:r><w:t>Nested text</w:t></w:r>"
                       "</w:p></w:txbx></w:r></w:p>" +
                       td::paragraph({"Last ", "words."})),
      td::core_xml("<dc:title>Quarterly Plan</dc:title><dc:creator>Ann Lee</dc:creator>"));
  const Case cases[] = {
      {"notes.txt", "Plain text.\nSecond line.\n", "BuiltIn", "Txt", "Plain text.\nSecond line.\n", 3,
       "Extracted from notes.txt"},
      {"notes.markdown", "# Heading\n\nBody.\n", "BuiltIn", "Markdown", "# Heading\n\nBody.\n", 4,
       "Extracted from notes.markdown"},
      {"page.html", "<p>Hello <b>web</b></p>\n", "PlainCopy", "Html", "<p>Hello <b>web</b></p>\n", 2,
       "Extracted from page.html"},
      {"menu.eml", kEmail, "BuiltIn", "Eml",
       "# Email: Caf\xC3\xA9 menu\n\n**From:** Ann <ann@example.com>\n**To:** bob@example.com\n"
       "**Date:** Fri, 15 Mar 2024 14:25:01 +0100\n\n---\n\n"
       "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
       "e tonight.\n\n---\n\nSee the attached menu.\n",
       6, "Extracted from menu.eml"},
      {"plan.docx", docx, "BuiltIn", "Docx",
       "# Extracted from Word Document\n\n**Title:** Quarterly Plan\n\n**Author:** Ann Lee\n\n"
       "First paragraph.\n\nOuter text\n\nNested text\n\nLastwords.\n",
       9, "Extracted from plan.docx"},
      {"drawing.pdf", td::pdf({"0 0 m\n200 200 l\nS", "q Q"}), "BuiltIn", "Pdf",
       "# Extracted from PDF\n\n\n## Page 1\n\n\n0 0 m200 200 lS\n\n## Page 2\n\n\n", 6, "Extracted from drawing.pdf"},
  };
  for (const Case& c : cases) {
    source(c.name, c.bytes);
    RunResult r = run({"import", "docs/" + c.name});
    std::string raw = raw_name(c.name);
    std::string page = "raw/" + raw + ".md";
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, text_line("raw/" + raw, page, false, c.blocks)) << c.name;
    EXPECT_EQ(read_wiki("raw/" + raw), c.bytes) << c.name;
    EXPECT_EQ(read_wiki(page), extracted_page(c.name, raw, c.method, c.format, c.content)) << c.name;
    EXPECT_FALSE(wiki_has("raw/" + raw + "_media")) << c.name << ": no converter ran";
    EXPECT_EQ(run({"--json", "pages", "get", page}).status, 0) << c.name;
    EXPECT_EQ(run({"--json", "import", "docs/" + c.name}).out,
              json_result("raw/" + raw, page, page, true, c.blocks, c.title))
        << c.name;
  }
}

TEST_F(Import, PdfTextComesFromTheTextExtractor) {
  source("report.pdf", td::pdf({td::pdf_text_content("Annual report 2024"), td::pdf_text_content("Second page")}));
  RunResult r = run({"import", "docs/report.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string raw = raw_name("report.pdf");
  std::string page = read_wiki("raw/" + raw + ".md");
  std::string head = extracted_page("report.pdf", raw, "BuiltIn", "Pdf", "# Extracted from PDF\n\nAnnual report 2024");
  EXPECT_EQ(page.substr(0, head.size()), head);
  EXPECT_NE(page.find("Second page"), std::string::npos) << page;
  EXPECT_EQ(page.find("## Page"), std::string::npos) << page;
}

TEST_F(Import, ProvenanceOfTheExtractedBlocks) {
  source("notes.txt", "Para one.\n\nPara two.\n");
  ASSERT_EQ(run({"import", "docs/notes.txt"}).status, 0);
  const std::string raw = "raw/" + raw_name("notes.txt");
  const std::string page = raw + ".md";
  const std::string query =
      "SELECT b.src_line, m.source, m.source_doc, m.source_locator, m.confidence FROM blocks b "
      "JOIN block_meta m ON m.block_id = b.id WHERE b.page_id = '" +
      page + "' ORDER BY b.src_line";
  std::vector<std::string> expected;
  for (int line : {1, 7, 9, 11}) {
    expected.push_back(std::to_string(line) + "|direct_extract|" + page + "|notes.txt line " + std::to_string(line) +
                       "|1.0");
  }
  EXPECT_EQ(rows(query), expected);

  // A duplicate fills in only what is missing, naming the raw copy as the
  // source; complete provenance stays as it is.
  wiki.sql(
      "UPDATE block_meta SET source = 'user_created', source_doc = 'doc', source_locator = 'kept' "
      "WHERE block_id IN (SELECT id FROM blocks WHERE src_line = 1);"
      "UPDATE block_meta SET source_locator = '  ' WHERE block_id IN (SELECT id FROM blocks WHERE src_line = 9);"
      "UPDATE block_meta SET source_doc = NULL, confidence = NULL "
      "WHERE block_id IN (SELECT id FROM blocks WHERE src_line = 11);");
  ASSERT_EQ(run({"import", "docs/notes.txt"}).out, text_line(raw, page, true, 4));
  expected[0] = "1|user_created|doc|kept|1.0";
  expected[2] = "9|direct_extract|" + page + "|" + raw + " line 9|1.0";
  expected[3] = "11|direct_extract|" + page + "|notes.txt line 11|1.0";
  EXPECT_EQ(rows(query), expected);
}

TEST_F(Import, MarkdownFileIsItsOwnPage) {
  source("notes.MD", "# Notes\n\nBody text.\n");
  RunResult first = run({"import", "docs/notes.MD"});
  std::string raw = "raw/" + raw_name("notes.MD");
  EXPECT_EQ(first.out, text_line(raw, raw, false, 2));
  EXPECT_FALSE(wiki_has(raw + ".md"));
  EXPECT_FALSE(wiki_has(raw + "_media"));
  source("copy.md", "# Notes\n\nBody text.\n");
  EXPECT_EQ(run({"--json", "import", "docs/copy.md"}).out, json_result(raw, "null", raw, true, 2, "Notes"));
}

TEST_F(Import, DuplicatesByContent) {
  source("a/report.txt", "same bytes\n");
  source("b/other-name.txt", "same bytes\n");
  ASSERT_EQ(run({"import", "docs/a/report.txt"}).status, 0);
  std::string raw = "raw/" + raw_name("report.txt");
  for (std::string again : {"docs/a/report.txt", "docs/b/other-name.txt", "./docs/../docs/a/report.txt"}) {
    EXPECT_EQ(run({"import", again}).out, text_line(raw, raw + ".md", true, 3)) << again;
  }
  EXPECT_TRUE(raw_copies("other-name.txt").empty());
  EXPECT_EQ(raw_copies("report.txt").size(), 1u);
}

TEST_F(Import, UnsupportedFormatKeepsOnlyTheRawCopy) {
  source("data.zip", "PK not really");
  RunResult first = run({"--json", "import", "docs/data.zip"});
  std::string raw = "raw/" + raw_name("data.zip");
  EXPECT_EQ(first.out, json_result(raw, "null", "null", false, 0, ""));
  // Mended: a duplicate reported the raw copy itself as its page, which
  // ingest then refused ("page must be a markdown file"); it has none, as
  // the first import had none.
  EXPECT_EQ(run({"--json", "import", "docs/data.zip"}).out, json_result(raw, "null", "null", true, 0, ""));
  EXPECT_EQ(run({"import", "docs/data.zip"}).out, text_line(raw, "", true, 0));
  EXPECT_FALSE(wiki_has(raw + ".md"));
  RunResult ingested = run({"ingest", "docs/data.zip"});
  EXPECT_EQ(ingested.status, 0) << ingested.err;
}

TEST_F(Import, Failures) {
  // A failed extraction leaves a raw copy, so the JSON form gets files of
  // its own.
  std::string sheet = source("sheet.xlsx", "not a spreadsheet");
  std::string sheet2 = source("sheet2.xlsx", "not a spreadsheet either");
  std::string bad_text = source("bad.txt", "\xFF\xFE not UTF-8");
  std::string folder = fs::canonical(wiki.dir().path() / "docs").string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"import", "docs/missing.pdf"},
       "error: source not found: docs/missing.pdf: No such file or directory (os error 2)\n"},
      {{"--json", "import", "docs/missing.pdf"}, json_error("source not found: docs/missing.pdf")},
      {{"import", "docs"}, "error: only file import is supported by lumarq-cli: " + folder + "\n"},
      {{"import", "docs", "--json"}, json_error("only file import is supported by lumarq-cli: " + folder)},
      {{"import", "docs/sheet.xlsx"}, "error: All extraction methods failed for: " + sheet + "\n"},
      {{"import", "--json", "docs/sheet2.xlsx"}, json_error("All extraction methods failed for: " + sheet2)},
      {{"import", "docs/bad.txt"}, "error: All extraction methods failed for: " + bad_text + "\n"},
  };
  for (const Case& c : cases) {
    RunResult r = run(c.args);
    std::string name = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, c.err) << name;
    EXPECT_EQ(r.status, 1) << name;
  }
  // The raw copy and its row stay; the next import is a duplicate that
  // extracts the raw copy again and fails the same way: never a success
  // without a page.
  std::string raw = "raw/" + raw_name("sheet.xlsx");
  EXPECT_FALSE(wiki_has(raw + ".md"));
  RunResult again = run({"import", "docs/sheet.xlsx"});
  EXPECT_EQ(again.err, "error: All extraction methods failed for: " + wiki.root() + "/" + raw + "\n");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(raw_copies("sheet.xlsx").size(), 1u);
}

// Mended: an import whose extraction failed (or was killed, or whose page
// the index refused) kept its raw copy and row, and every later import of
// the same content reported a duplicate with no page and 0 blocks, so
// ingest of it failed for good. The duplicate extracts the raw copy again
// once the cause is gone, and reports the page it made.
TEST_F(Import, AnImportThatFailedOnceIsDoneByTheNextOne) {
  // The converter fails for a format only it reads, then works.
  fake_pandoc("[ \"$1\" = --version ] && exit 0\necho 'cannot convert' >&2\nexit 64");
  const std::string letter = source("letter.rtf", "{\\rtf1 Dear Ann}");
  RunResult failed = run({"import", "docs/letter.rtf"}, Pandoc::kScript);
  EXPECT_EQ(failed.err, "error: All extraction methods failed for: " + letter + "\n");
  EXPECT_EQ(failed.status, 1);
  const std::string raw = raw_name("letter.rtf");
  ASSERT_FALSE(wiki_has("raw/" + raw + ".md"));

  fake_pandoc("[ \"$1\" = --version ] && exit 0\nprintf 'Dear Ann\\n'");
  source("renamed.rtf", "{\\rtf1 Dear Ann}");  // same content, another name
  RunResult fixed = run({"--json", "import", "docs/renamed.rtf"}, Pandoc::kScript);
  EXPECT_EQ(fixed.err, "");
  EXPECT_EQ(fixed.out, json_result("raw/" + raw, "raw/" + raw + ".md", "raw/" + raw + ".md", true, 3,
                                   "Extracted from letter.rtf"));
  // The page the first import would have written, from the raw copy.
  EXPECT_EQ(read_wiki("raw/" + raw + ".md"), extracted_page("letter.rtf", raw, "Pandoc", "Rtf", "Dear Ann\n"));
  EXPECT_NE(pandoc_log().find(wiki.root() + "/raw/" + raw + "\n"), std::string::npos) << pandoc_log();
  EXPECT_EQ(raw_copies("letter.rtf").size(), 1u);
  EXPECT_TRUE(raw_copies("renamed.rtf").empty());
  RunResult ingested = run({"ingest", "docs/letter.rtf"}, Pandoc::kScript);
  EXPECT_EQ(ingested.status, 0) << ingested.err;

  // The extracted page refused (its anchor belongs to another page), then
  // the other page gives the anchor up.
  ASSERT_EQ(run({"pages", "write", "notes/a.md", "--content", "Kept here ^b-Taken001\n"}).status, 0);
  source("pasted.txt", "pasted ^b-Taken001\n");
  RunResult refused = run({"import", "docs/pasted.txt"});
  const std::string pasted = raw_name("pasted.txt");
  EXPECT_EQ(refused.err,
            "error: other: cannot write raw/" + pasted + ".md: anchor b-Taken001 already belongs to notes/a.md\n");
  EXPECT_EQ(refused.status, 1);
  ASSERT_EQ(run({"pages", "write", "notes/a.md", "--content", "Moved away\n"}).status, 0);
  RunResult done = run({"import", "docs/pasted.txt"});
  EXPECT_EQ(done.err, "");
  EXPECT_EQ(done.out, text_line("raw/" + pasted, "raw/" + pasted + ".md", true, 3));
  EXPECT_EQ(rows("SELECT page_id FROM blocks WHERE id = 'b-Taken001'"),
            std::vector<std::string>{"raw/" + pasted + ".md"});
}

// Mended with the above: a Markdown raw copy whose rows the index lost (an
// import killed before it indexed it) stayed unindexed; a duplicate import
// indexes it again.
TEST_F(Import, AMarkdownRawCopyTheIndexLostIsIndexedAgain) {
  source("note.md", "# Note\n\nBody.\n");
  ASSERT_EQ(run({"import", "docs/note.md"}).status, 0);
  const std::string raw = "raw/" + raw_name("note.md");
  wiki.sql("DELETE FROM blocks WHERE page_id = '" + raw + "'; DELETE FROM pages WHERE id = '" + raw + "';");
  ASSERT_TRUE(rows("SELECT id FROM blocks WHERE page_id = '" + raw + "'").empty());
  RunResult again = run({"import", "docs/note.md"});
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(again.out, text_line(raw, raw, true, 2));
  EXPECT_EQ(rows("SELECT title FROM pages WHERE id = '" + raw + "'"), std::vector<std::string>{"Note"});
}

// Mended: parallel imports of the same content could each find it new and
// copy it (2-3 copies in 6 of 18 batches of 6), and report 0 blocks before
// the page existed. Six processes at once make one raw copy, and each
// reports the same page with its blocks: one as new, the others as
// duplicates.
TEST_F(Import, ParallelImportsOfTheSameContentMakeOneCopy) {
  ASSERT_EQ(run({"init"}).status, 0);
  // A slow converter keeps the first import extracting while the others come.
  fake_pandoc("[ \"$1\" = --version ] && exit 0\nsleep 0.3\nprintf 'Converted\\n'");
  const std::string big(512 << 10, 'x');  // long enough to hash and copy that the imports overlap
  struct Case {
    std::string name;
    std::string bytes;
    std::string page_suffix;  // the page is the raw copy and this
    int blocks;
  };
  const Case cases[] = {
      {"shared.txt", "Shared text " + big + "\n", ".md", 3},
      {"shared.md", "# Shared\n\n" + big + "\n", "", 2},
  };
  const std::string outputs = wiki.dir().path().string() + "/outputs";
  for (const Case& c : cases) {
    source(c.name, c.bytes);
    fs::remove_all(outputs);
    fs::create_directories(outputs);
    const std::vector<std::string> six_at_once = {
        "sh", "-c", "for i in 1 2 3 4 5 6; do \"$@\" >'" + outputs + "'/out.$i 2>'" + outputs + "'/err.$i & done; wait",
        "sh"};
    RunResult r = run({"import", "docs/" + c.name}, Pandoc::kScript, six_at_once);
    ASSERT_EQ(r.status, 0) << c.name;
    const std::string raw = "raw/" + raw_name(c.name);
    ASSERT_EQ(raw_copies(c.name).size(), 1u) << c.name;
    int firsts = 0;
    for (int i = 1; i <= 6; ++i) {
      std::ifstream out(outputs + "/out." + std::to_string(i));
      std::ifstream err(outputs + "/err." + std::to_string(i));
      std::stringstream out_text, err_text;
      out_text << out.rdbuf();
      err_text << err.rdbuf();
      EXPECT_EQ(err_text.str(), "") << c.name << " " << i;
      const bool first = out_text.str() == text_line(raw, raw + c.page_suffix, false, c.blocks);
      firsts += first ? 1 : 0;
      if (!first) {
        EXPECT_EQ(out_text.str(), text_line(raw, raw + c.page_suffix, true, c.blocks)) << c.name << " " << i;
      }
    }
    EXPECT_EQ(firsts, 1) << c.name;
    EXPECT_EQ(rows("SELECT raw_path FROM raw_imports WHERE raw_path LIKE '%" + c.name + "'"),
              std::vector<std::string>{raw})
        << c.name;
  }
}

TEST_F(Import, RealPandocConvertsWithoutReadingOtherFiles) {
  if (std::system("pandoc --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pandoc is not installed";
  }
  source("page.html", "<h1>Hello</h1>\n<p>Some <em>web</em> text <img src=\"/etc/hostname\"></p>\n");
  RunResult r = run({"import", "docs/page.html"}, Pandoc::kSystem);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string raw = raw_name("page.html");
  std::string page = read_wiki("raw/" + raw + ".md");
  EXPECT_EQ(page.substr(0, page.find("\n\n## Extracted")),
            "# Extracted from page.html\n\nsource:: " + raw + "\nmethod:: Pandoc\nformat:: Html");
  EXPECT_NE(page.find("# Hello"), std::string::npos) << page;
  EXPECT_NE(page.find("*web*"), std::string::npos) << page;
  // The sandbox keeps pandoc from copying the local file into the media folder.
  for (const auto& entry : fs::recursive_directory_iterator(wiki.root() + "/raw/" + raw + "_media")) {
    ADD_FAILURE() << "copied into the media folder: " << entry.path();
  }

  source("plan.docx", td::docx(td::document_xml(td::paragraph({"Converted by pandoc."}))));
  ASSERT_EQ(run({"import", "docs/plan.docx"}, Pandoc::kSystem).status, 0);
  std::string docx_page = read_wiki("raw/" + raw_name("plan.docx") + ".md");
  EXPECT_NE(docx_page.find("method:: Pandoc\nformat:: Docx"), std::string::npos) << docx_page;
  EXPECT_NE(docx_page.find("Converted by pandoc."), std::string::npos) << docx_page;
}

TEST_F(Import, PandocCommandLine) {
  fake_pandoc("[ \"$1\" = --version ] && exit 0\nprintf '# Converted\\n'");
  std::string html = source("page.html", "<p>x</p>");
  RunResult r = run({"import", "docs/page.html"}, Pandoc::kScript);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string raw = raw_name("page.html");
  EXPECT_EQ(pandoc_log(), "--version\n-f\nhtml\n-t\nmarkdown\n--wrap=none\n--sandbox\n--extract-media=" + wiki.root() +
                              "/raw/" + raw + "_media\n" + html + "\n");
  EXPECT_EQ(read_wiki("raw/" + raw + ".md"), extracted_page("page.html", raw, "Pandoc", "Html", "# Converted\n"));
  EXPECT_TRUE(fs::is_directory(wiki.root() + "/raw/" + raw + "_media"));

  // E-mail never starts it, not even the probe.
  source("m.eml", "Subject: s\n\nbody\n");
  ASSERT_EQ(run({"import", "docs/m.eml"}, Pandoc::kScript).status, 0);
  EXPECT_EQ(pandoc_log().find("m.eml"), std::string::npos);
  EXPECT_EQ(read_wiki("raw/" + raw_name("m.eml") + ".md"),
            extracted_page("m.eml", raw_name("m.eml"), "BuiltIn", "Eml", "# Email: s\n\n\n---\n\nbody\n"));
}

TEST_F(Import, FailingPandocFallsBackToTheBuiltInReader) {
  fake_pandoc("[ \"$1\" = --version ] && exit 0\necho 'cannot convert' >&2\nexit 64");
  source("notes.txt", "kept as text\n");
  ASSERT_EQ(run({"import", "docs/notes.txt"}, Pandoc::kScript).status, 0);
  std::string raw = raw_name("notes.txt");
  EXPECT_EQ(read_wiki("raw/" + raw + ".md"), extracted_page("notes.txt", raw, "BuiltIn", "Txt", "kept as text\n"));
}

TEST_F(Import, HangingPandocIsStoppedAndTheBuiltInReaderRuns) {
  // The probe never answers: after its time-out the process group is killed.
  fake_pandoc("/bin/sleep 120\nexit 0");
  source("notes.md.txt", "after the time-out\n");
  RunResult r = run({"import", "docs/notes.md.txt"}, Pandoc::kScript);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string raw = raw_name("notes.md.txt");
  EXPECT_EQ(read_wiki("raw/" + raw + ".md"),
            extracted_page("notes.md.txt", raw, "BuiltIn", "Txt", "after the time-out\n"));
  EXPECT_EQ(pandoc_log(), "--version\n");
}

// The program with its address space bounded to 1 GiB (it and what it
// starts). Not in the sanitizer build, whose programs reserve terabytes of
// address space at start.
#if defined(__SANITIZE_ADDRESS__)
const std::vector<std::string> kMemoryBound = {};
#else
const std::vector<std::string> kMemoryBound = {"sh", "-c", "ulimit -v 1048576 && exec \"$@\"", "sh"};
#endif

// Mended: a source was read whole, however large: a sparse 20 GiB text file
// took more than 8 GB of memory. Above 1 GiB a source is refused before a
// byte is read, and nothing of it stays.
TEST_F(Import, SourcesAboveTheSizeLimitAreRefused) {
  ASSERT_EQ(run({"init"}).status, 0);
  wiki.dir().write("docs/huge.txt", "");
  const std::string huge = fs::canonical(wiki.dir().path() / "docs/huge.txt").string();
  fs::resize_file(huge, (uint64_t{1} << 30) + 1);  // sparse: no disk, no time
  RunResult r = run({"import", "docs/huge.txt"}, Pandoc::kNone, kMemoryBound);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: source too large: " + huge + " has 1073741825 bytes; the limit is 1073741824 bytes\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::is_empty(wiki.root() + "/raw"));
  EXPECT_TRUE(rows("SELECT raw_path FROM raw_imports").empty());

  // At the limit it is taken (1 GiB is copied here, so only a small file is
  // tried: the limit itself is tested with the source reader).
  source("small.txt", "small\n");
  EXPECT_EQ(run({"import", "docs/small.txt"}, Pandoc::kNone, kMemoryBound).status, 0);
}

// Mended: a source name of 241-255 bytes could not be imported ("File name
// too long (os error 36)", naming no path): the time stamp in front of it
// passed the 255-byte limit of a file name. The raw name keeps its first 240
// bytes with the extension, and the page and its media folder fit too.
TEST_F(Import, LongFileNamesAreShortened) {
  const std::string name = std::string(246, 'n') + ".txt";  // 250 bytes
  source(name, "long named\n");
  RunResult r = run({"import", "docs/" + name});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(wiki.root() + "/raw")) {
    if (entry.path().extension() == ".txt") copies.push_back(entry.path().filename());
  }
  ASSERT_EQ(copies.size(), 1u);
  const std::string raw = copies[0];
  EXPECT_EQ(raw.size(), 240u);
  EXPECT_TRUE(raw.ends_with(std::string(220, 'n') + ".txt")) << raw;
  EXPECT_EQ(r.out, text_line("raw/" + raw, "raw/" + raw + ".md", false, 3));
  EXPECT_EQ(read_wiki("raw/" + raw + ".md"), extracted_page(name, raw, "BuiltIn", "Txt", "long named\n"));
}

// A temporary raw copy that a killed import left is removed by the next
// import; the copies themselves never hold a partial file.
TEST_F(Import, TheNextImportRemovesWhatAKilledCopyLeft) {
  ASSERT_EQ(run({"init"}).status, 0);
  wiki.dir().write("wiki/raw/.raw-import-Ab12Cd", std::string(1000, 'x'));
  source("a.txt", "a\n");
  ASSERT_EQ(run({"import", "docs/a.txt"}).status, 0);
  EXPECT_FALSE(wiki_has("raw/.raw-import-Ab12Cd"));
  EXPECT_EQ(raw_copies("a.txt").size(), 1u);
}

}  // namespace
}  // namespace e2e
