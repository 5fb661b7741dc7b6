/*
 * Turns a docx file into Markdown: the file is opened, the archive module reads two members from
 * it, regular expressions take the title and author from the first, and a pull parser rebuilds the
 * paragraphs from the second. The body step works on memory alone and gets its bytes after they
 * were checked as UTF-8. Each failure comes back as a string whose start names the step, while
 * unusable properties merely shorten the head of the page.
 */
#include "core/document_extractor/docx_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include <re2/re2.h>

#include "core/base/log.h"
#include "core/base/os_error.h"
#include "core/base/unique_fd.h"
#include "core/base/utf8.h"
#include "core/document_extractor/doc_readers_api.h"
#include "core/document_extractor/xml_pull_reader.h"

namespace core::document_extractor {
namespace {

constexpr char kCoreMember[] = "docProps/core.xml";
constexpr char kDocumentMember[] = "word/document.xml";
// Compared with the tag name as written, prefix included, so a document that binds another prefix
// to the same namespace yields no paragraphs.
constexpr std::string_view kParagraph = "w:p";

// A match with an empty group gives an empty string, not nothing, so an empty title element still
// produces a title line.
std::optional<std::string> first_group(std::string_view text, const RE2& pattern) {
  std::string group;
  if (!RE2::PartialMatch(text, pattern, &group)) return std::nullopt;
  return group;
}

}  // namespace

// Text gathers in `current` and moves to `paragraphs` when a paragraph ends or another one starts
// inside it.
tl::expected<std::string, std::string> docx_body_text(std::string_view document_xml) {
  std::vector<std::string> paragraphs;
  std::string current;
  bool in_paragraph = false;
  XmlPullReader reader(document_xml);
  while (true) {
    XmlEvent event = reader.next();
    switch (event.kind) {
      case XmlEventKind::StartTag:
      case XmlEventKind::EmptyTag:
        if (event.text == kParagraph) {
          in_paragraph = true;
          // Text still held here belongs to an outer paragraph that a nested or empty one
          // interrupts, so it becomes a paragraph of its own. After an empty element the flag
          // stays set, and "first", <w:p/>, "second" gives two paragraphs.
          if (!current.empty()) paragraphs.push_back(std::exchange(current, {}));
        }
        break;
      case XmlEventKind::Text:
        if (in_paragraph) {
          // When an entity does not resolve, that whole piece of text is dropped and the rest of
          // the paragraph is kept.
          if (auto resolved = resolve_xml_entities(event.text)) current += *resolved;
        }
        break;
      case XmlEventKind::EndTag:
        if (event.text == kParagraph) {
          std::string_view trimmed = base::trim_unicode_whitespace(current);
          if (!trimmed.empty()) {
            // `trimmed` points into `current`, so it has to be copied before the clear.
            paragraphs.emplace_back(trimmed);
            current.clear();
          }
          // There is no nesting count: the end of an inner paragraph also stops collection for the
          // outer one, until the next paragraph starts.
          in_paragraph = false;
        }
        break;
      case XmlEventKind::Error:
        return tl::unexpected("XML parsing error: " + std::string(event.text));
      case XmlEventKind::EndOfInput: {
        std::string body;
        for (size_t i = 0; i < paragraphs.size(); ++i) {
          if (i > 0) body += "\n\n";
          body += paragraphs[i];
        }
        return body;
      }
      default:
        break;
    }
  }
}

tl::expected<std::string, std::string> extract_docx(const std::filesystem::path& path, uint64_t max_member_bytes) {
  base::log_event(base::LogLevel::Info, "reading Word document " + path.string());
  // The descriptor stays owned here while the archive module reads from it, and is closed on every
  // return. errno is read straight after the failed open, before another call can change it.
  base::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return tl::unexpected("Failed to open DOCX file: " + base::OsError::from_errno(errno).message);

  auto api = load_doc_readers();
  if (!api) return tl::unexpected("Failed to read DOCX archive: " + api.error());
  // The results are used by position below: index 0 is the properties, index 1 the body. Changing
  // the order of this list means changing both indexes.
  auto archive = (*api)->read_zip_members(file.get(), {kCoreMember, kDocumentMember}, max_member_bytes);
  if (!archive) return tl::unexpected("Failed to read DOCX archive: " + archive.error());

  std::optional<std::string> title;
  std::optional<std::string> author;
  const ZipMemberRead& core = archive->members[0];
  // A member has two layers: an empty optional when it was not found, and inside it either the
  // bytes or a read error. All of these, and bytes that are not UTF-8, just leave title and author
  // out.
  if (core && core->has_value() && base::is_valid_utf8(**core)) {
    // The group stops at the first "<", and the text is used as written: "R&amp;D" keeps its
    // entity. Being static, the patterns are compiled once.
    static const RE2 kTitle("<dc:title>([^<]*)</dc:title>");
    static const RE2 kCreator("<dc:creator>([^<]*)</dc:creator>");
    title = first_group(**core, kTitle);
    author = first_group(**core, kCreator);
  }

  const ZipMemberRead& document = archive->members[1];
  // A scan error is reported in preference to "no such member", because a scan that broke off may
  // not have got as far as the member.
  if (!document) {
    std::string reason = archive->scan_error.empty() ? "the archive has no such member" : archive->scan_error;
    return tl::unexpected("Failed to find word/document.xml: " + reason);
  }
  if (!document->has_value()) return tl::unexpected("Failed to read document.xml: " + document->error());
  if (!base::is_valid_utf8(**document))
    return tl::unexpected(std::string("Failed to read document.xml: not valid UTF-8"));

  auto body = docx_body_text(**document);
  if (!body) return tl::unexpected(std::move(body.error()));

  std::string out = "# Extracted from Word Document\n\n";
  if (title) out += "**Title:** " + *title + "\n\n";
  if (author) out += "**Author:** " + *author + "\n\n";
  out += *body;
  out += "\n";
  return out;
}

}  // namespace core::document_extractor
