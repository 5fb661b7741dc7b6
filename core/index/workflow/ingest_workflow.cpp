/*
 * Builds the stored task and the plan for one imported document. create_ingest_workflow settles
 * and checks the source page, fills in the task and gives create_task a callback, which runs
 * deterministic_ingest_plan on the task it is handed. The plan takes its title from the index or
 * the task and its excerpt from the page file; the slug of the title names both target pages. No
 * page is written here: the block writes exist only as JSON payloads of operations that require
 * confirmation.
 */
#include "core/index/workflow/ingest_workflow.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/read_file.h"
#include "core/base/utf8.h"
#include "core/index/page_file.h"
#include "core/index/query/lookups.h"
#include "core/index/workflow/task_creation.h"
#include "core/index/workflow/task_store.h"
#include "core/parser/syntax.h"
#include "core/records/write_block_op.h"
#include "core/wiki_root.h"

namespace core::index::workflow {
namespace {

using records::BlockMetaUpdate;
using records::WikiWorkflowOperation;
using records::WriteBlockOp;

// The first limit ends the gathering of lines, the second cuts the finished join. Four lines of
// 200 characters add up to 200, 401 and 602, so the fourth is not taken and the 602 are cut to
// 500.
constexpr size_t kExcerptStopChars = 420;
constexpr size_t kExcerptChars = 500;
constexpr size_t kSlugChars = 80;
constexpr std::string_view kNoExcerpt = "Imported content needs manual summarization.";
constexpr std::string_view kTitlePrefix = "Ingest ";
// How far the plan's blocks are trusted: what is copied from the source
// (its title, the link to it) fully, the excerpt that seeds a concept less.
constexpr float kExtractedConfidence = 1.0f;
constexpr float kSeedConfidence = 0.6f;

using base::is_blank;

// The first `n` scalar values of the text.
std::string_view first_chars(std::string_view text, size_t n) {
  // The count is turned into a byte length first, so the cut cannot fall inside a multi-byte
  // character: 500 two-byte letters keep 1000 bytes.
  return text.substr(0, base::scalar_prefix_bytes(text, n));
}

// Removes every repetition, not just one: "Ingest Ingest notes" becomes "notes". The prefix must
// not be empty, or the loop would never end. The result is a view into `text`, which has to
// outlive it.
std::string_view strip_prefixes(std::string_view text, std::string_view prefix) {
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

// The counterpart for the end of a text, with the same rule against an empty suffix: "raw/a.md.md"
// becomes "raw/a".
std::string_view strip_suffixes(std::string_view text, std::string_view suffix) {
  while (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return text;
}

// A heading with one paragraph child, written last on `page`.
WriteBlockOp heading_with_paragraph(const std::string& page, std::string heading, std::string paragraph) {
  // The child names its page and position itself, just as the heading does. Properties and meta of
  // both blocks are left for the caller to fill in.
  WriteBlockOp child;
  child.page = page;
  child.position = records::InsertPos::last();
  child.kind = records::BlockKind::Paragraph;
  child.content = std::move(paragraph);
  WriteBlockOp op;
  op.page = page;
  op.position = records::InsertPos::last();
  op.kind = records::BlockKind::Heading;
  op.content = std::move(heading);
  op.heading_level = 1;
  op.children.push_back(std::move(child));
  return op;
}

// Whatever the confidence, the block starts as unreviewed. `doc` is the source page's id and the
// locator says which part of it the block came from.
BlockMetaUpdate provenance(records::Provenance source, const std::string& doc, std::string locator, float confidence) {
  BlockMetaUpdate meta;
  meta.source = source;
  meta.source_doc = doc;
  meta.source_locator = std::move(locator);
  meta.confidence = confidence;
  meta.verification = records::VerificationStatus::Unreviewed;
  return meta;
}

// The payload is turned into JSON at this point, so the block write must be complete: properties
// or meta set on it after this call would not reach the plan.
WikiWorkflowOperation write_block_operation(std::string id, const std::string& page, std::string description,
                                            const WriteBlockOp& payload) {
  WikiWorkflowOperation op;
  op.id = std::move(id);
  op.action = "write-block";
  op.title = fmt::format("Create or extend {}", page);
  op.description = std::move(description);
  op.payload = records::write_block_op_to_json_value(payload);
  op.requires_confirmation = true;
  return op;
}

// One manual operation keeps the task from having an empty plan, while no page write is proposed.
records::WikiWorkflowPlan plan_without_source_page() {
  records::WikiWorkflowPlan plan;
  plan.summary = "No imported Markdown page was produced. The workflow is recorded for manual follow-up.";
  plan.operations.push_back(manual_operation(
      "inspect-source", "Inspect source manually",
      "The source did not produce an indexed Markdown page. Inspect the raw import before organizing knowledge."));
  plan.warnings = {"No source_page is available."};
  return plan;
}

}  // namespace

// One pass over the bytes: a "-" is added only when the slug does not already end in one, which
// folds a run of other characters. "Hello, World!" gives "hello-world-" and, trimmed,
// "hello-world".
std::string slugify(std::string_view text) {
  // Bytes are enough: every byte of a non-ASCII character is "other".
  std::string slug;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += c;
    } else if (slug.empty() || slug.back() != '-') {
      slug += '-';
    }
  }
  std::string_view trimmed = slug;
  while (trimmed.starts_with('-')) trimmed.remove_prefix(1);
  while (trimmed.ends_with('-')) trimmed.remove_suffix(1);
  // Tested after the trim, since a text such as "?!." has left a lone "-" in the slug.
  if (trimmed.empty()) return "imported-source";
  // The slug is ASCII by now, so 80 bytes are 80 characters. The cut follows the trim and may
  // leave a "-" at the end: 79 letters followed by " b" end in one. Titles that agree in these 80
  // characters share a slug and therefore their target pages.
  return std::string(trimmed.substr(0, kSlugChars));
}

std::string ingest_excerpt(std::string_view page_text) {
  // The parts are views into `page_text`; nothing is copied until the join.
  std::vector<std::string_view> parts;
  size_t joined_chars = 0;
  for (std::string_view line : parser::split_lines(page_text)) {
    std::string_view text = base::trim_unicode_whitespace(line);
    // Only the "---" lines themselves are dropped, so the front matter between them stays in the
    // excerpt. The test sees the line before its "#" are removed, so "# source:: x" is kept as
    // "source:: x".
    if (text.empty() || text.starts_with("---") || text.starts_with("source::") || text.starts_with("method::") ||
        text.starts_with("format::")) {
      continue;
    }
    // A line of nothing but "#" becomes an empty part and is still pushed, so "#" followed by
    // "Text" gives " Text".
    text = base::trim_unicode_whitespace(strip_prefixes(text, "#"));
    // Counts what the join will measure, separators included: lines of 200 and 219 make 420, which
    // is not over the limit, so one more line is taken.
    joined_chars += (parts.empty() ? 0 : 1) + base::count_scalars(text);
    parts.push_back(text);
    if (joined_chars > kExcerptStopChars) break;
  }
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += parts[i];
  }
  // The join is tested, not the parts: a single empty part also ends in the fallback sentence.
  if (joined.empty()) return std::string(kNoExcerpt);
  return std::string(first_chars(joined, kExcerptChars));
}

std::optional<std::string> resolve_source_page(const IngestWorkflowRequest& request) {
  // Blank counts as missing, but a page that is not blank is returned with its outer blanks.
  if (request.source_page && !is_blank(*request.source_page)) return request.source_page;
  if (!request.import_details) return std::nullopt;
  const records::json::JsonValue* member = request.import_details->find("page_id");
  // Only a missing "page_id" leads to "extracted_path". A "page_id" that is null or a number is
  // found, fails the string test below and yields no source page.
  if (member == nullptr) member = request.import_details->find("extracted_path");
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->as_string();
}

records::WikiWorkflowPlan deterministic_ingest_plan(const WikiIndex& wiki, const records::WikiWorkflowTask& task) {
  if (!task.source_page) return plan_without_source_page();
  const std::string& source = *task.source_page;

  std::string text;
  // Both failures end in empty text, because ingest_excerpt needs valid UTF-8. The seed then
  // carries the fallback sentence and the plan is still made.
  if (!base::read_regular_file(wiki.root() / source, kMaxPageReadBytes, text) || !base::is_valid_utf8(text)) {
    text.clear();
  }
  std::string title;
  if (auto page = query::get_page(wiki, source); page && base::is_valid_utf8(page->title)) {
    title = std::string(base::trim_unicode_whitespace(page->title));
  }
  // Undoes the prefix that create_ingest_workflow put before the task title. The result may be
  // empty, as for the title "Ingest "; the slug is then "imported-source" and the headings are
  // empty.
  if (title.empty()) title = std::string(strip_prefixes(task.title, kTitlePrefix));
  const std::string slug = slugify(title);
  const std::string source_entry = fmt::format("sources/{}.md", slug);
  const std::string concept_page = fmt::format("concepts/{}.md", slug);
  const std::string link = std::string(strip_suffixes(source, ".md"));

  // The properties and meta are set on heading and paragraph separately, each with its own
  // locator.
  WriteBlockOp summary = heading_with_paragraph(source_entry, title, fmt::format("Imported source: [[{}]]", link));
  summary.properties = {{"source_doc", source}, {"status", "imported"}};
  summary.meta = provenance(records::Provenance::DirectExtract, source, "document title", kExtractedConfidence);
  summary.children[0].properties = {{"source_doc", source}, {"source_locator", "imported document"}};
  summary.children[0].meta =
      provenance(records::Provenance::DirectExtract, source, "imported document", kExtractedConfidence);

  // The paragraph's content is the excerpt, an empty line and the link back to the source.
  WriteBlockOp seed = heading_with_paragraph(
      concept_page, title, fmt::format("{}\n\nSupporting source: [[{}]]", ingest_excerpt(text), link));
  seed.properties = {{"source", fmt::format("[[{}]]", link)}, {"status", "draft"}};
  seed.meta = provenance(records::Provenance::LlmGenerated, source, "document summary", kSeedConfidence);
  seed.children[0].properties = {{"source_doc", source}, {"source_locator", "summary excerpt"}};
  seed.children[0].meta = provenance(records::Provenance::LlmGenerated, source, "summary excerpt", kSeedConfidence);

  records::WikiWorkflowPlan plan;
  plan.summary = fmt::format(
      "Plan to organize {} into one source page and one concept seed. Agents may inspect and add more write-block "
      "operations in later workflow versions.",
      source);
  plan.operations.push_back(write_block_operation(
      "source-summary", source_entry, "Create a source page entry grounded in the imported raw Markdown.", summary));
  plan.operations.push_back(write_block_operation(
      "concept-seed", concept_page,
      "Create a reusable concept seed that an agent can refine with more specific claims.", seed));
  plan.warnings = {
      "This deterministic plan is intentionally conservative; synthesized concept detail should be reviewed or "
      "extended by an agent before approval."};
  return plan;
}

base::WikiResult<records::WikiWorkflowTask> create_ingest_workflow(const WikiIndex& wiki,
                                                                   IngestWorkflowRequest request) {
  std::optional<std::string> source_page = resolve_source_page(request);
  if (source_page) {
    // Checked before an id is made or create_task is called, so a bad page leaves no task behind.
    if (auto valid = validate_page_path(*source_page); !valid) return base::fail(std::move(valid.error()));
  }
  auto id = new_task_id(kIngestTaskPrefix);
  if (!id) return base::fail(std::move(id.error()));

  records::WikiWorkflowTask task;
  task.id = std::move(*id);
  task.kind = records::WikiWorkflowKind::Ingest;
  // A reference to one of three optionals, not a copy. It must be used for the title before
  // source_path and source_page are moved into the task below.
  const std::optional<std::string>& named = request.title ? request.title
                                            : source_page ? source_page
                                                          : request.source_path;
  task.title = fmt::format("Ingest {}", named ? *named : "source");
  task.source_path = std::move(request.source_path);
  task.source_page = std::move(source_page);
  task.instructions = std::move(request.instructions);
  task.auto_apply = request.auto_apply;
  // The import details can be moved away here because resolve_source_page has already read them.
  // The callback uses only the wiki and the task it is given, not the request.
  return create_task(wiki, std::move(task),
                     {"Ingest workflow created", std::move(request.import_details), "Ingest plan ready"},
                     [&](const records::WikiWorkflowTask& stored) -> base::WikiResult<records::WikiWorkflowPlan> {
                       return deterministic_ingest_plan(wiki, stored);
                     });
}

}  // namespace core::index::workflow
