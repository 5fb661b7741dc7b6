/*
 * Turns an e-mail file into a Markdown page: line ends are made uniform, the headers are split
 * from the body and parsed, the body is decoded, and title, header lines and text are put
 * together. A multipart body goes through a recursive walker that collects plain and HTML texts
 * and prefers the plain ones. Much of this works on string views, so the normalised text and the
 * parsed headers must outlive what is taken from them. Read errors and the limits on parts and
 * depth end the extraction with a message.
 */
#include "core/document_extractor/eml_reader.h"

#include <optional>

#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "core/document_extractor/email_decoding.h"
#include "core/document_extractor/html_to_text.h"
#include "core/document_extractor/text_file_reader.h"
#include "core/document_extractor/text_lines.h"

namespace core::document_extractor {
namespace {

constexpr std::string_view kPartSeparator = "\n\n---\n\n";

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// The boundary parameter of a Content-Type value, if one is named.
std::optional<std::string_view> find_boundary(std::string_view content_type) {
  // The media type before the first ";" is skipped, so a value without parameters has no boundary.
  size_t semi = content_type.find(';');
  if (semi == std::string_view::npos) return std::nullopt;
  std::string_view rest = content_type.substr(semi + 1);
  while (true) {
    size_t next = rest.find(';');
    std::string_view piece = base::trim_unicode_whitespace(rest.substr(0, next));
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos &&
        base::equals_ignore_ascii_case(base::trim_unicode_whitespace(piece.substr(0, eq)), "boundary")) {
      // Surrounding quotes are removed, but the case is kept because boundaries are
      // case-sensitive. The view points into the header value given by the caller.
      std::string_view value = base::trim_unicode_whitespace(piece.substr(eq + 1));
      while (!value.empty() && value.front() == '"') value.remove_prefix(1);
      while (!value.empty() && value.back() == '"') value.remove_suffix(1);
      return value;
    }
    if (next == std::string_view::npos) return std::nullopt;
    rest = rest.substr(next + 1);
  }
}

// Use one object per message: the part count is shared by all nesting levels, which a new object
// for each level would defeat.
class MimeWalker {
 public:
  // Cuts the body at each delimiter and hands the pieces to handle_piece, which calls back here
  // for a nested multipart. The outermost call has depth 1.
  tl::expected<std::string, std::string> body_text(std::string_view body, std::string_view content_type, size_t depth) {
    if (depth > kMaxMimeDepth) {
      return tl::unexpected("MIME parts nested deeper than " + std::to_string(kMaxMimeDepth) + " levels");
    }
    std::optional<std::string_view> boundary = find_boundary(content_type);
    if (!boundary) return std::string(base::trim_unicode_whitespace(body));

    std::string delimiter = "--" + std::string(*boundary);
    std::vector<std::string> texts;
    std::vector<std::string> htmls;
    size_t start = 0;
    // For "intro\n--b\nA\n--b--" the pieces are "intro\n", "\nA\n" and "--". The text before the
    // first delimiter is handled like a part, and without a content type it adds nothing. The
    // piece after the last hit is handled before the loop ends.
    while (true) {
      size_t hit = body.find(delimiter, start);
      std::string_view piece = body.substr(start, hit == std::string_view::npos ? std::string_view::npos : hit - start);
      if (auto handled = handle_piece(piece, depth, texts, htmls); !handled) return tl::unexpected(handled.error());
      if (hit == std::string_view::npos) break;
      start = hit + delimiter.size();
    }
    // Mail often carries the same message as plain text and as HTML, and joining both would repeat
    // it; HTML is used when this level gave no plain text.
    if (!texts.empty()) return join(texts, kPartSeparator);
    if (!htmls.empty()) return join(htmls, kPartSeparator);
    // With no usable part the body is returned trimmed, delimiters included, rather than nothing.
    return std::string(base::trim_unicode_whitespace(body));
  }

 private:
  tl::expected<void, std::string> handle_piece(std::string_view piece, size_t depth, std::vector<std::string>& texts,
                                               std::vector<std::string>& htmls) {
    while (!piece.empty() && piece.front() == '\n') piece.remove_prefix(1);
    piece = trim_end_unicode_whitespace(piece);
    // A piece starting with "--" is the rest of the closing delimiter "--b--" and whatever follows
    // it. Such pieces and blank ones are left out before the count, so they do not use up the
    // limit.
    if (piece.starts_with("--") || base::trim_unicode_whitespace(piece).empty()) return {};
    if (++parts_ > kMaxMimeParts) return tl::unexpected("more than " + std::to_string(kMaxMimeParts) + " MIME parts");

    auto [header_block, part_body] = split_headers_and_body(piece);
    EmailHeaders headers = parse_email_headers(header_block);
    // Both views point into `headers`, which has to stay alive for the rest of the function. The
    // lower-cased copy below is for comparing types; the recursion gets the original value, so
    // that the boundary keeps its case.
    std::string_view content_type = header_value(headers, "content-type");
    std::string_view encoding = header_value(headers, "content-transfer-encoding");
    std::string type = base::ascii_lower(content_type);
    if (type.starts_with("multipart/")) {
      auto nested = body_text(part_body, content_type, depth + 1);
      if (!nested) return tl::unexpected(std::move(nested.error()));
      // A nested result joins the plain texts even if it was made from HTML, so it takes
      // precedence over HTML parts of this level.
      if (!base::trim_unicode_whitespace(*nested).empty()) texts.push_back(std::move(*nested));
      return {};
    }
    std::string decoded = decode_transfer_encoding(part_body, encoding);
    // The type is searched for anywhere in the value, as parameters such as a charset follow it.
    // Parts of other types, images for example, add nothing.
    if (type.find("text/plain") != std::string::npos) {
      texts.push_back(std::move(decoded));
    } else if (type.find("text/html") != std::string::npos) {
      htmls.push_back(html_to_text(decoded));
    }
    return {};
  }

  // Goes up for each part that is not blank, at all depths together, and is never reset.
  size_t parts_ = 0;
};

}  // namespace

// Expects "\n" line ends, as "\r\n\r\n" contains no "\n\n". Without a blank line the whole text
// counts as headers and the body is empty. Both views point into `text`.
std::pair<std::string_view, std::string_view> split_headers_and_body(std::string_view text) {
  size_t blank = text.find("\n\n");
  if (blank == std::string_view::npos) return {text, {}};
  return {text.substr(0, blank), text.substr(blank + 2)};
}

// Keeps headers in file order, duplicates included, with lower-case names.
EmailHeaders parse_email_headers(std::string_view block) {
  EmailHeaders headers;
  for (std::string_view line : split_lines(block)) {
    // A line starting with a space or tab continues the header above it and is joined by one
    // space; "Subject: a" followed by " b" gives "a b". With no header above it, the line is
    // ignored.
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      if (!headers.empty()) {
        headers.back().second += ' ';
        headers.back().second.append(base::trim_unicode_whitespace(line));
      }
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = base::ascii_lower(base::trim_unicode_whitespace(line.substr(0, colon)));
    std::string value = decode_rfc2047_words(base::trim_unicode_whitespace(line.substr(colon + 1)));
    headers.emplace_back(std::move(name), std::move(value));
  }
  return headers;
}

// The first header of that name wins. A missing header and an empty one both give an empty view,
// so a caller that must tell them apart has to look at the list itself.
std::string_view header_value(const EmailHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (base::equals_ignore_ascii_case(key, name)) return value;
  }
  return {};
}

// Writes nothing for a blank value, so absent headers leave no empty label on the page.
void append_header_line(std::string& out, std::string_view label, std::string_view value) {
  std::string_view trimmed = base::trim_unicode_whitespace(value);
  if (trimmed.empty()) return;
  out += "**";
  out += label;
  out += ":** ";
  out += trimmed;
  out += '\n';
}

// A new walker for each call starts the part count at zero.
tl::expected<std::string, std::string> extract_mime_body(std::string_view body, std::string_view content_type) {
  return MimeWalker().body_text(body, content_type, 1);
}

tl::expected<std::string, std::string> extract_eml(const std::filesystem::path& path) {
  base::log_event(base::LogLevel::Info, "reading e-mail " + path.string());
  auto raw = read_utf8_file(path);
  if (!raw) return tl::unexpected("Failed to read EML file as UTF-8 text: " + raw.error());

  std::string text;
  text.reserve(raw->size());
  // Turns "\r\n" and a lone "\r" into "\n", so "a\r\n\r\nb" becomes "a\n\nb" and the search for
  // the blank line works. The extra step over the "\n" keeps a pair from becoming two line breaks.
  for (size_t i = 0; i < raw->size(); ++i) {
    char c = (*raw)[i];
    if (c == '\r') {
      text += '\n';
      if (i + 1 < raw->size() && (*raw)[i + 1] == '\n') ++i;
    } else {
      text += c;
    }
  }

  auto [header_block, body] = split_headers_and_body(text);
  EmailHeaders headers = parse_email_headers(header_block);
  bool has_subject = false;
  // Tells an empty subject from a missing one: the first leaves the title blank, the second gives
  // "Untitled email".
  for (const auto& header : headers) has_subject = has_subject || header.first == "subject";
  std::string_view subject = header_value(headers, "subject");
  std::string_view content_type = header_value(headers, "content-type");
  std::string type = base::ascii_lower(content_type);

  std::string body_text;
  if (type.starts_with("multipart/")) {
    auto walked = extract_mime_body(body, content_type);
    if (!walked) return tl::unexpected(std::move(walked.error()));
    body_text = std::move(*walked);
  } else {
    body_text = decode_transfer_encoding(body, header_value(headers, "content-transfer-encoding"));
    // Must follow the transfer decoding, because encoded markup such as "=3D" for "=" or a Base64
    // body is not yet HTML.
    if (type.find("text/html") != std::string::npos) body_text = html_to_text(body_text);
  }

  std::string out = "# Email: ";
  out += has_subject ? base::trim_unicode_whitespace(subject) : std::string_view("Untitled email");
  out += "\n\n";
  append_header_line(out, "From", header_value(headers, "from"));
  append_header_line(out, "To", header_value(headers, "to"));
  append_header_line(out, "Cc", header_value(headers, "cc"));
  append_header_line(out, "Date", header_value(headers, "date"));
  // The leading line break leaves a blank line before the rule; directly under a line of text,
  // Markdown would read "---" as marking that text as a heading.
  out += "\n---\n\n";
  out += base::trim_unicode_whitespace(body_text);
  out += "\n";
  return out;
}

}  // namespace core::document_extractor
