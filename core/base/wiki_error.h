#pragma once
// WikiError: the one error type of the wiki core. Every core operation returns
// tl::expected<T, WikiError>. Kinds, their order and their message templates
// are part of the program's output: do not rename.

#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace core::base {

struct WikiError {
  enum class Kind {
    Io,             // "io error: {}"             text = file-system error text (also the cause)
    Sql,            // "sqlite error: {}"         text = SQLite error text (also the cause)
    Pool,           // "pool error: {}"           text = pool error text (also the cause)
    Parse,          // "parse error in {}: {}"    text = file, detail = message
    OutsideRoot,    // "path outside wiki root: {}"
    BlockNotFound,  // "block not found: {}"
    PageNotFound,   // "page not found: {}"
    AmbiguousPage,  // "ambiguous page: {} -> {}" text = target, list = candidates
    RefCycle,       // "ref cycle detected: {}"   list = the cycle
    Migration,      // "schema migration failed: {}"
    Other,          // "other: {}"
  };

  // Why an error happened, for callers that act on it (a retry, a fresh
  // read); part of neither the message nor equality, so it never changes an
  // output. None for every error no caller tells apart.
  enum class Reason {
    None,
    ContentHashMismatch,   // the page changed since the caller read it
    TaskBusy,              // a workflow task is being applied elsewhere
    TaskNotFound,          // no workflow task has the id
    MissingPayloadMember,  // a workflow operation lacks a member it needs
  };

  Kind kind = Kind::Other;
  std::string text;
  // Parse: the message. Sql: when set, what the index refused in the wiki's
  // own words (which page holds an anchor); shown by no message.
  std::string detail;
  std::vector<std::string> list;
  // Sql: SQLite's extended result code when SQLite reported the failure, 0
  // otherwise. Part of neither the message nor equality.
  int sqlite_code = 0;
  Reason reason = Reason::None;

  static WikiError io(std::string os_message) { return {Kind::Io, std::move(os_message), {}, {}, 0, Reason::None}; }
  static WikiError sql(std::string db_message, int code = 0) {
    return {Kind::Sql, std::move(db_message), {}, {}, code, Reason::None};
  }
  static WikiError pool(std::string pool_message) {
    return {Kind::Pool, std::move(pool_message), {}, {}, 0, Reason::None};
  }
  static WikiError parse(std::string file, std::string msg) {
    return {Kind::Parse, std::move(file), std::move(msg), {}, 0, Reason::None};
  }
  static WikiError outside_root(std::string path) {
    return {Kind::OutsideRoot, std::move(path), {}, {}, 0, Reason::None};
  }
  static WikiError block_not_found(std::string id) {
    return {Kind::BlockNotFound, std::move(id), {}, {}, 0, Reason::None};
  }
  static WikiError page_not_found(std::string id) {
    return {Kind::PageNotFound, std::move(id), {}, {}, 0, Reason::None};
  }
  static WikiError ambiguous_page(std::string target, std::vector<std::string> candidates) {
    return {Kind::AmbiguousPage, std::move(target), {}, std::move(candidates), 0, Reason::None};
  }
  static WikiError ref_cycle(std::vector<std::string> cycle) {
    return {Kind::RefCycle, {}, {}, std::move(cycle), 0, Reason::None};
  }
  static WikiError migration(std::string what) { return {Kind::Migration, std::move(what), {}, {}, 0, Reason::None}; }
  static WikiError other(std::string message) { return {Kind::Other, std::move(message), {}, {}, 0, Reason::None}; }
  // Other(message) with a reason code.
  static WikiError other(std::string message, Reason why) { return {Kind::Other, std::move(message), {}, {}, 0, why}; }
  // A JSON reading or writing error met by the core: Other("json: " + message).
  static WikiError json(const std::string& json_message) { return other("json: " + json_message); }
  // A file-system error from an error code, e.g. from std::filesystem or errno.
  static WikiError from_errno(int err);

  // The kind's message with its payload (display form).
  std::string message() const;
  // The chain of causes after message(): the wrapped error's text for Io, Sql
  // and Pool, nothing for every other kind.
  std::vector<std::string> causes() const;
  // Diagnostic rendering (kind name with payload); shown by no output.
  std::string debug_string() const;

  bool operator==(const WikiError& other) const {
    return kind == other.kind && text == other.text && detail == other.detail && list == other.list;
  }
};

// The message of an error (same as e.message()).
std::string display_wiki_error(const WikiError& e);

// Renders texts as ["a", "b"] with diagnostic escapes (used by AmbiguousPage and RefCycle).
std::string debug_string_list(const std::vector<std::string>& items);
// One text in double quotes with diagnostic escapes.
std::string debug_quote(const std::string& text);

template <typename T>
using WikiResult = tl::expected<T, WikiError>;

inline tl::unexpected<WikiError> fail(WikiError e) { return tl::unexpected<WikiError>(std::move(e)); }

}  // namespace core::base
