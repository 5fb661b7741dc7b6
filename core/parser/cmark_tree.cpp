#include "core/parser/cmark_tree.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
// The library's node layout: footnote labels and the setext flag are
// reachable only through it. Installed by the same package as the library.
#include <cmark-gfm/node.h>

#include <csetjmp>
#include <mutex>

#include "core/parser/parse_memory.h"

namespace core::parser {
namespace {

struct Extensions {
  cmark_syntax_extension* table = nullptr;
  cmark_syntax_extension* strikethrough = nullptr;
  cmark_syntax_extension* tasklist = nullptr;
};

// Registration mutates the library's global registry: done once, and every
// parse afterwards only reads it.
const Extensions& extensions() {
  static const Extensions found = [] {
    cmark_gfm_core_extensions_ensure_registered();
    return Extensions{cmark_find_syntax_extension("table"), cmark_find_syntax_extension("strikethrough"),
                      cmark_find_syntax_extension("tasklist")};
  }();
  return found;
}

// The library keeps the characters that end a run of plain text in one
// table for the whole process, and each parse with the strikethrough
// extension adds '~' to it for its inline pass (inside cmark_parser_finish)
// and takes it out again at the end. Two inline passes at once on different
// threads read each other's changes: a parse whose '~' was taken out keeps
// "~x~" as text, and a parse without the extension that meets '~' as an
// emphasis mark never ends (measured: 10,221 of 20,000 strikethroughs lost
// parsing the 10,000-page benchmark wiki on 16 threads). So one inline pass
// runs at a time, while reading the blocks (cmark_parser_feed) and walking
// the trees stay parallel. Measured: the inline passes of the 10,000-page
// wiki take 0.7 s of one processor, a tenth of its rebuild's time.
std::mutex& inline_pass_lock() {
  static std::mutex lock;
  return lock;
}

struct ParserDeleter {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};

// Feeds and finishes the parse under `memory`, which stops it by jumping
// back here: only the library's C code runs in between, and nothing in this
// frame needs a destructor. Null when the parse was stopped. A parse stopped
// inside its inline pass leaves the characters it added in the library's
// table: they are taken out before the pass's lock is given up.
cmark_node* bounded_parse(ParseMemory& memory, cmark_parser* parser, const char* data, size_t size) {
  std::mutex& lock = inline_pass_lock();
  volatile bool locked = false;
  if (setjmp(memory.jump_buffer()) != 0) {
    if (locked) {
      cmark_manage_extensions_special_characters(parser, 0);
      lock.unlock();
    }
    return nullptr;
  }
  memory.arm();
  cmark_parser_feed(parser, data, size);
  lock.lock();
  locked = true;
  cmark_node* doc = cmark_parser_finish(parser);
  locked = false;
  lock.unlock();
  memory.disarm();
  return doc;
}

void attach_extensions(cmark_parser* parser, bool plain) {
  if (plain) return;
  const Extensions& ext = extensions();
  for (cmark_syntax_extension* e : {ext.table, ext.strikethrough, ext.tasklist}) {
    if (e) cmark_parser_attach_syntax_extension(parser, e);
  }
}

}  // namespace

CmarkNodePtr parse_cmark_document(std::string_view text, bool plain) {
  ParseMemory* memory = ParseMemory::current();
  if (!memory) {
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_FOOTNOTES));
    attach_extensions(parser.get(), plain);
    cmark_parser_feed(parser.get(), text.data(), text.size());
    std::lock_guard<std::mutex> pass(inline_pass_lock());
    return CmarkNodePtr(cmark_parser_finish(parser.get()));
  }
  if (memory->exceeded()) return nullptr;  // the page is refused already
  ParseMemory::Allocation* mark = memory->mark();
  cmark_parser* parser = cmark_parser_new_with_mem(CMARK_OPT_FOOTNOTES, ParseMemory::allocator());
  attach_extensions(parser, plain);
  cmark_node* doc = bounded_parse(*memory, parser, text.data(), text.size());
  if (!doc) {
    // The stopped parser and its partial tree are freed whole.
    memory->release_after(mark);
    return nullptr;
  }
  cmark_parser_free(parser);
  return CmarkNodePtr(doc);
}

std::string_view cmark_type_name(cmark_node* node) { return cmark_text(cmark_node_get_type_string(node)); }

bool is_cmark_type(cmark_node* node, cmark_node_type type) { return node && cmark_node_get_type(node) == type; }

std::string_view cmark_text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

std::string_view footnote_definition_label(cmark_node* definition) {
  const cmark_chunk& label = definition->as.literal;
  return {reinterpret_cast<const char*>(label.data), static_cast<size_t>(label.len)};
}

cmark_node* footnote_reference_definition(cmark_node* reference) { return reference->parent_footnote_def; }

void shift_cmark_lines(cmark_node* root, int lines) {
  cmark_iter* iter = cmark_iter_new(root);
  for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    cmark_node* node = cmark_iter_get_node(iter);
    if (ev != CMARK_EVENT_ENTER || node == root) continue;
    if (node->start_line > 0) node->start_line -= lines;
    if (node->end_line > 0) node->end_line -= lines;
  }
  cmark_iter_free(iter);
}

bool is_setext_heading(cmark_node* heading) { return heading->as.heading.setext; }

std::string fold_label_case(std::string_view label) {
  std::string folded(label);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace core::parser
