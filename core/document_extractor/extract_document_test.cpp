/*
 * Drives the extraction stages with a fake converter, so that each test decides what pandoc
 * answers, while the source files and built-in readers are real. Most tests use the default
 * in-process readers; the last one starts the reader program itself. Results are checked together
 * with the recorded command lines, the captured log and the media folder, because a stage that
 * wrongly ran or was silently skipped could still end in the right text.
 */
#include "core/document_extractor/extract_document.h"

#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/document_extractor/document_files_test_util.h"
#include "core/document_extractor/fake_converter_process.h"
#include "core/document_extractor/test_documents.h"

namespace core::document_extractor {
namespace {

namespace td = test_documents;
using base::LogLevel;
using base::LogSink;
using base::set_log_sink;

// Collects the log events of one test.
class LogCapture {
 public:
  LogCapture() {
    // The sink refers to this object, so it may stay installed only while the object lives. The
    // message arrives as a view and is copied, since it is looked at after the logging call has
    // returned.
    previous_ = set_log_sink(
        [this](LogLevel level, std::string_view message) { events_.emplace_back(level, std::string(message)); });
  }
  // Puts the earlier sink back, so that later log calls do not reach a destroyed capture.
  ~LogCapture() { set_log_sink(std::move(previous_)); }
  // Level and text must match in the same event. An empty part is found in every message, so
  // has(level, "") asks whether anything was logged at that level.
  bool has(LogLevel level, std::string_view part) const {
    for (const auto& [l, m] : events_) {
      if (l == level && m.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  LogSink previous_;
  std::vector<std::pair<LogLevel, std::string>> events_;
};

ProcessOutcome exited_with(int status, std::string out = {}, std::string err = {}) {
  ProcessOutcome outcome;
  // In these tests an outcome without this flag stands for a process that was killed or timed out,
  // so a normal exit has to set it.
  outcome.exited = true;
  outcome.exit_status = status;
  outcome.standard_output = std::move(out);
  outcome.standard_error = std::move(err);
  return outcome;
}

// Answers the probe with success and every conversion with `conversion`.
FakeConverterProcess probe_ok_then(ProcessOutcome conversion) {
  // The outcome is captured by value because the returned fake is used after this function's
  // parameter is gone.
  return FakeConverterProcess([conversion](const std::vector<std::string>& argv) {
    // The probe is told apart by its length: "pandoc --version" has two arguments, while a
    // conversion has nine.
    return tl::expected<ProcessOutcome, std::string>(argv.size() == 2 ? exited_with(0, "pandoc 2\n") : conversion);
  });
}

class Extraction : public DocumentFiles {
 protected:
  // The folder is only named here, not created, so its existence after a test shows whether a
  // conversion got as far as making it.
  std::filesystem::path media() const { return dir_ / "media"; }
};

TEST_F(Extraction, StageOrderPerFormat) {
  // The built-in readers parse these two for real, so they need well-formed documents; the text
  // formats can use short literals.
  const std::string docx_bytes = td::docx(td::document_xml(td::paragraph({"Word text"})));
  const std::string pdf_bytes = td::pdf({td::pdf_text_content("PDF text")});
  struct Case {
    std::string name;
    std::string bytes;
    bool pandoc_installed;
    std::optional<ExtractionMethod> method;  // nothing: every stage fails
  };
  // The pairs with and without pandoc show which stage each format depends on. PDF and e-mail stay
  // with the built-in reader even when pandoc is installed, HTML without pandoc is copied as it
  // is, and doc and rtf have only pandoc. Xlsx, csv and png fail although pandoc is there. The
  // last case fails in both the built-in and the plain read, because its bytes are not UTF-8.
  const Case cases[] = {
      {"a.txt", "text", false, ExtractionMethod::BuiltIn},
      {"a.txt", "text", true, ExtractionMethod::Pandoc},
      {"a.md", "# md", false, ExtractionMethod::BuiltIn},
      {"a.markdown", "# md", true, ExtractionMethod::Pandoc},
      {"a.html", "<p>x</p>", false, ExtractionMethod::PlainCopy},
      {"a.html", "<p>x</p>", true, ExtractionMethod::Pandoc},
      {"a.pdf", pdf_bytes, false, ExtractionMethod::BuiltIn},
      {"a.pdf", pdf_bytes, true, ExtractionMethod::BuiltIn},
      {"a.docx", docx_bytes, false, ExtractionMethod::BuiltIn},
      {"a.docx", docx_bytes, true, ExtractionMethod::Pandoc},
      {"a.eml", "Subject: s\n\nbody", false, ExtractionMethod::BuiltIn},
      {"a.eml", "Subject: s\n\nbody", true, ExtractionMethod::BuiltIn},
      {"a.doc", "doc", false, std::nullopt},
      {"a.doc", "doc", true, ExtractionMethod::Pandoc},
      {"a.rtf", "{\\rtf1}", false, std::nullopt},
      {"a.rtf", "{\\rtf1}", true, ExtractionMethod::Pandoc},
      {"a.xlsx", "x", true, std::nullopt},
      {"a.csv", "a,b", true, std::nullopt},
      {"a.png", "png", true, std::nullopt},
      {"a.epub", "e", false, std::nullopt},
      {"a.txt", "not \xFF UTF-8", false, std::nullopt},
  };
  for (const Case& c : cases) {
    auto path = file(c.name, c.bytes);
    // A new fake for each case starts with an empty call list, which the check on calls below
    // relies on.
    FakeConverterProcess converter =
        c.pandoc_installed ? FakeConverterProcess::converting_to("converted") : FakeConverterProcess::missing();
    auto got = extract_document(path, media(), converter);
    std::string what = c.name + (c.pandoc_installed ? " with pandoc" : " without pandoc");
    // pandoc is started only for the formats it can read.
    if (!pandoc_input_format(document_format_from_extension(path_extension(path)))) {
      EXPECT_TRUE(converter.calls().empty()) << what;
    }
    if (!c.method) {
      ASSERT_FALSE(got.has_value()) << what;
      // The error must end with the path: these readers run in process, so no reason about a
      // missing program may follow it.
      EXPECT_EQ(got.error(), "All extraction methods failed for: " + path.string()) << what;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << what << ": " << got.error();
    EXPECT_EQ(got->method, *c.method) << what;
    EXPECT_EQ(got->format, document_format_from_extension(path_extension(path))) << what;
    if (c.method == ExtractionMethod::Pandoc) {
      EXPECT_EQ(got->content, "converted") << what;
    }
    if (c.method == ExtractionMethod::PlainCopy) {
      // The plain copy keeps the markup, so "<p>x</p>" comes back with its tags.
      EXPECT_EQ(got->content, c.bytes) << what;
    }
  }
}

TEST_F(Extraction, TextFilesAreReturnedByteForByte) {
  auto missing = FakeConverterProcess::missing();
  // An empty file is a successful result with empty content. The second text has a carriage
  // return, a tab, trailing blanks and no final newline, so trimming or normalizing line ends
  // would show.
  for (std::string bytes : {std::string(), std::string("line\r\n\ttabbed  \n\nno final newline")}) {
    auto got = extract_document(file("t.md", bytes), media(), missing);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (ExtractedDocument{bytes, ExtractionMethod::BuiltIn, DocumentFormat::Markdown}));
  }
}

TEST_F(Extraction, PandocCommandLine) {
  auto converter = FakeConverterProcess::converting_to("# Title\n");
  // The upper-case extension must still be recognized as HTML, while the path is handed to pandoc
  // with its case unchanged.
  auto path = file("page.HTML", "<h1>Title</h1>");
  auto got = extract_document(path, media(), converter);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (ExtractedDocument{"# Title\n", ExtractionMethod::Pandoc, DocumentFormat::Html}));
  // The whole call list is compared, so the probe must come first and exactly one conversion must
  // follow it.
  std::vector<std::vector<std::string>> expected = {
      {"pandoc", "--version"},
      {"pandoc", "-f", "html", "-t", "markdown", "--wrap=none", "--sandbox", "--extract-media=" + media().string(),
       path.string()},
  };
  EXPECT_EQ(converter.calls(), expected);
  EXPECT_TRUE(std::filesystem::is_directory(media()));

  // A relative source that would read as an option is passed as a path.
  auto dashed = FakeConverterProcess::converting_to("x");
  ASSERT_TRUE(extract_with_pandoc(dashed, "-o.html", DocumentFormat::Html, media()).has_value());
  EXPECT_EQ(dashed.calls().back().back(), "./-o.html");
}

TEST_F(Extraction, EmailNeverStartsPandoc) {
  auto converter = FakeConverterProcess::converting_to("converted");
  auto got = extract_document(file("m.eml", "Subject: Hi\n\nBody"), media(), converter);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got,
            (ExtractedDocument{"# Email: Hi\n\n\n---\n\nBody\n", ExtractionMethod::BuiltIn, DocumentFormat::Eml}));
  EXPECT_TRUE(converter.calls().empty());
  // The media folder belongs to the conversion, so a message that never gets there must not leave
  // an empty one behind.
  EXPECT_FALSE(std::filesystem::exists(media()));
}

TEST_F(Extraction, UnsupportedFailsBeforeAnythingRuns) {
  struct Case {
    std::string name;
    std::string error;
  };
  // Only the part after the last dot counts, so "archive.tar.gz" is judged by ".gz". A name whose
  // single dot comes first, such as ".eml", has no extension and is not taken for an e-mail.
  const Case cases[] = {
      {"archive.tar.gz", "Unsupported document format: .gz"},
      {"notes", "Unsupported document format: ."},
      {".eml", "Unsupported document format: ."},
      {"data.ZIP", "Unsupported document format: .ZIP"},
  };
  for (const Case& c : cases) {
    auto converter = FakeConverterProcess::converting_to("x");
    LogCapture log;
    auto got = extract_document(file(c.name, "x"), media(), converter);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.error);
    EXPECT_TRUE(converter.calls().empty()) << c.name;
    // Even the entry that announces the extraction is written after the format check, so no Info
    // event may appear.
    EXPECT_FALSE(log.has(LogLevel::Info, "")) << c.name;
  }
}

TEST_F(Extraction, FailedConverterStagesFallThrough) {
  // In all three cases the probe succeeds and only the conversion fails, so the warning must come
  // from the conversion and the built-in reader must supply the text.
  ProcessOutcome timed_out;
  timed_out.timed_out = true;
  ProcessOutcome killed;  // ended by a signal
  struct Case {
    const char* what;
    ProcessOutcome conversion;
    std::string logged;
  };
  // Output written before a non-zero exit is dropped: "partial" must not appear in the result. The
  // stray byte FF in the error output is logged as the replacement character, EF BF BD. The killed
  // process wrote nothing, so its message ends after the colon.
  const Case cases[] = {
      {"non-zero exit", exited_with(64, "partial", "bad input \xFF"),
       "Pandoc extraction failed: bad input \xEF\xBF\xBD"},
      {"time-out", timed_out, "Pandoc extraction failed: no result within 300 s"},
      {"killed", killed, "Pandoc extraction failed: "},
  };
  for (const Case& c : cases) {
    auto converter = probe_ok_then(c.conversion);
    LogCapture log;
    auto got = extract_document(file("a.txt", "plain"), media(), converter);
    ASSERT_TRUE(got.has_value()) << c.what;
    EXPECT_EQ(*got, (ExtractedDocument{"plain", ExtractionMethod::BuiltIn, DocumentFormat::Txt})) << c.what;
    EXPECT_TRUE(log.has(LogLevel::Warning, c.logged)) << c.what;
  }
}

TEST_F(Extraction, EmptyConverterOutputIsAResult) {
  auto converter = probe_ok_then(exited_with(0));
  // The source is not a real Word file, so falling through to the built-in reader could not give
  // this result; the empty text must come from pandoc.
  auto got = extract_document(file("a.docx", "not even a document"), media(), converter);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (ExtractedDocument{"", ExtractionMethod::Pandoc, DocumentFormat::Docx}));
}

TEST_F(Extraction, ProbeAnswers) {
  struct Case {
    const char* what;
    tl::expected<ProcessOutcome, std::string> probe;
    bool available;
  };
  ProcessOutcome timed_out;
  timed_out.timed_out = true;
  const Case cases[] = {
      {"exit 0", exited_with(0), true},
      {"exit 1", exited_with(1), false},
      {"not installed", tl::unexpected(std::string("No such file or directory (os error 2)")), false},
      {"hangs", timed_out, false},
  };
  for (const Case& c : cases) {
    // This fake gives the same answer to every call, so the exact call list below also shows that
    // a failed or hanging probe is not repeated.
    FakeConverterProcess converter([&](const std::vector<std::string>&) { return c.probe; });
    EXPECT_EQ(pandoc_available(converter), c.available) << c.what;
    EXPECT_EQ(converter.calls(), (std::vector<std::vector<std::string>>{{"pandoc", "--version"}})) << c.what;
  }
}

TEST_F(Extraction, MediaFolderThatCannotBeCreatedSkipsTheConversion) {
  // A regular file stands where the parent folder would be, so creating "blocker/media" fails
  // whatever the permissions are.
  dir_.write("blocker", "a file where the folder should go");
  auto converter = FakeConverterProcess::converting_to("never");
  LogCapture log;
  auto got = extract_document(file("a.md", "kept"), dir_ / "blocker" / "media", converter);
  // The failed folder costs only the pandoc stage; the document itself is still read.
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->method, ExtractionMethod::BuiltIn);
  EXPECT_EQ(converter.calls().size(), 1u);  // the probe only
  EXPECT_TRUE(log.has(LogLevel::Warning, "Failed to create media directory: Not a directory (os error 20)"));
}

TEST_F(Extraction, ConverterMessagesForFormatsItNeverTakes) {
  auto converter = FakeConverterProcess::converting_to("x");
  auto path = file("a.bin", "x");
  // These calls go straight to the pandoc stage, past the format check in extract_document, so the
  // stage has to refuse such formats itself. The path ends in ".bin" each time, which shows that
  // the format argument decides and not the name.
  EXPECT_EQ(extract_with_pandoc(converter, path, DocumentFormat::Eml, media()).error(),
            "Pandoc extraction is not used for .eml files");
  EXPECT_EQ(extract_with_pandoc(converter, path, DocumentFormat::Unsupported, media()).error(),
            "Unsupported format: Unsupported");
  EXPECT_EQ(extract_with_pandoc(converter, path, DocumentFormat::Xlsx, media()).error(),
            "Pandoc extraction is not used for Xlsx");
  // A refusal comes before any process is started and before the media folder is made.
  EXPECT_TRUE(converter.calls().empty());
  EXPECT_FALSE(std::filesystem::exists(media()));

  // Txt is a format that pandoc takes, so this call gets past the refusals and fails only when the
  // program is started.
  auto missing = FakeConverterProcess::missing();
  EXPECT_EQ(extract_with_pandoc(missing, path, DocumentFormat::Txt, media()).error(),
            "Failed to execute pandoc: No such file or directory (os error 2)");
}

TEST_F(Extraction, EveryFailedStageIsLogged) {
  auto converter = probe_ok_then(exited_with(1, "", "cannot"));
  LogCapture log;
  // The single byte FF is not valid UTF-8, so after pandoc's exit with status 1 both remaining
  // stages fail on the content as well.
  auto path = file("bad.txt", "\xFF");
  auto got = extract_document(path, media(), converter);
  ASSERT_FALSE(got.has_value());
  EXPECT_TRUE(log.has(LogLevel::Info, path.string()));
  EXPECT_TRUE(log.has(LogLevel::Warning, "Pandoc extraction failed: cannot"));
  // The built-in failure is a warning because a plain read may still follow; the failed plain read
  // is logged as an error because no stage is left. The level tells the two similar messages
  // apart.
  EXPECT_TRUE(log.has(LogLevel::Warning, "Failed to read text file: the file is not valid UTF-8"));
  EXPECT_TRUE(log.has(LogLevel::Error, "the file is not valid UTF-8"));
}

// The built-in readers run in a program of their own: when it cannot be
// started, the installation is at fault and the final error says so; text
// files still have their plain read.
TEST_F(Extraction, AMissingReaderProgramIsNamed) {
  SpawnedConverterProcess processes;
  // The third argument sets where the reader program is looked for; this folder does not exist, so
  // every start must fail.
  const ChildProcessReaders readers(processes, dir_ / "nowhere" / kReaderProgram);
  auto missing = FakeConverterProcess::missing();
  auto path = file("a.pdf", td::pdf({td::pdf_text_content("text")}));
  auto got = extract_document(path, media(), missing, readers);
  ASSERT_FALSE(got);
  // PDF has no plain read to fall back on, so the reason saved from the reader stage ends up after
  // the path.
  EXPECT_EQ(got.error(), "All extraction methods failed for: " + path.string() + ": the reader program " +
                             (dir_ / "nowhere" / kReaderProgram).string() +
                             " cannot be started: No such file or directory (os error 2)");
  auto text = extract_document(file("a.txt", "plain"), media(), missing, readers);
  ASSERT_TRUE(text) << text.error();
  // The method is PlainCopy and not BuiltIn, which proves that the text came from the last stage
  // after the reader could not start.
  EXPECT_EQ(*text, (ExtractedDocument{"plain", ExtractionMethod::PlainCopy, DocumentFormat::Txt}));

  // The real program beside this test reads the same PDF.
  const ChildProcessReaders beside(processes);
  // The same file and the same missing pandoc now succeed, so the failure above was due to the
  // reader's location and not to the document.
  auto read = extract_document(path, media(), missing, beside);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->method, ExtractionMethod::BuiltIn);
  // Only the presence of the word is checked, so the test does not depend on how the reader lays
  // out the page.
  EXPECT_NE(read->content.find("text"), std::string::npos) << read->content;
}

}  // namespace
}  // namespace core::document_extractor
