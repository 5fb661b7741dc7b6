/*
 * Walks a document once from front to back, handing out one event per call of next(), which looks
 * at the character at pos_ and either cuts a text node or dispatches to a markup reader. Each
 * successful step moves pos_ past what it consumed, and the stack open_ pairs start tags with end
 * tags. Apart from error messages, event texts and the names on the stack are views into the
 * document, so its buffer must outlive the reader. References in text stay raw; resolving them is
 * a separate step that shares no state with the reader.
 */
#include "core/document_extractor/xml_pull_reader.h"

#include <array>
#include <utility>
#include "core/base/utf8.h"

namespace core::document_extractor {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_xml_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && is_xml_space(text[begin])) ++begin;
  size_t end = text.size();
  while (end > begin && is_xml_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool ends_name(char c) { return is_xml_space(c) || c == '/' || c == '>'; }

// Characters allowed in an XML document (the Char production).
bool is_xml_char(uint32_t cp) {
  // The gaps leave out the surrogates, U+FFFE, U+FFFF and the control characters below 0x20 other
  // than tab, line feed and carriage return.
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The code point of a numeric reference body ("#65", "#x41"), or nothing.
bool parse_char_ref(std::string_view body, uint32_t& cp) {
  if (body.size() < 2 || body[0] != '#') return false;
  bool hex = body[1] == 'x';
  std::string_view digits = body.substr(hex ? 2 : 1);
  // Eight digits cannot overflow value: the largest hexadecimal input is 0xFFFFFFFF, which still
  // fits 32 bits and is then refused by the range check.
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t value = 0;
  for (char c : digits) {
    uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * (hex ? 16 : 10) + d;
  }
  cp = value;
  return is_xml_char(cp);
}

constexpr std::array<std::pair<std::string_view, char>, 5> kPredefined = {
    {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};

}  // namespace

XmlPullReader::XmlPullReader(std::string_view document, size_t max_depth) : doc_(document), max_depth_(max_depth) {}

XmlEvent XmlPullReader::fail(std::string message) {
  error_ = std::move(message);
  finished_ = true;
  // final_ views error_, so the message has to be stored first and must not change afterwards;
  // next() keeps returning this event.
  final_ = {XmlEventKind::Error, error_};
  return final_;
}

XmlEvent XmlPullReader::next() {
  if (finished_) return final_;
  while (pos_ < doc_.size()) {
    if (doc_[pos_] == '<') return read_markup();
    size_t end = doc_.find('<', pos_);
    if (end == std::string_view::npos) end = doc_.size();
    std::string_view text = trim_xml_space(doc_.substr(pos_, end - pos_));
    pos_ = end;
    // A run of white space between tags yields no event; the loop goes round again with pos_ at
    // the next "<" or at the end.
    if (!text.empty()) return {XmlEventKind::Text, text};
  }
  if (!open_.empty()) return fail("unexpected end of input: element <" + std::string(open_.back()) + "> is not closed");
  finished_ = true;
  final_ = {XmlEventKind::EndOfInput, {}};
  return final_;
}

XmlEvent XmlPullReader::read_markup() {
  std::string_view rest = doc_.substr(pos_);
  if (rest.starts_with("<?")) {
    XmlEvent event = read_delimited("<?", "?>", XmlEventKind::ProcessingInstruction);
    // The target must be exactly "xml": "xml-stylesheet" also starts with it but stays a
    // processing instruction.
    if (event.kind == XmlEventKind::ProcessingInstruction && event.text.starts_with("xml") &&
        (event.text.size() == 3 || is_xml_space(event.text[3]))) {
      event.kind = XmlEventKind::Declaration;
    }
    return event;
  }
  if (rest.starts_with("<!--")) return read_delimited("<!--", "-->", XmlEventKind::Comment);
  if (rest.starts_with("<![CDATA[")) return read_delimited("<![CDATA[", "]]>", XmlEventKind::CData);
  if (rest.starts_with("<!DOCTYPE")) return read_doctype();
  // Has to follow the three longer "<!" prefixes above, since it would match them too.
  if (rest.starts_with("<!")) return fail("unexpected markup at byte " + std::to_string(pos_));
  if (rest.starts_with("</")) return read_end_tag();
  return read_tag();
}

XmlEvent XmlPullReader::read_delimited(std::string_view open, std::string_view close, XmlEventKind kind) {
  // The search starts behind the opening mark, so the dashes of "<!-->" cannot also serve as its
  // close.
  size_t start = pos_ + open.size();
  size_t end = doc_.find(close, start);
  if (end == std::string_view::npos)
    return fail("unexpected end of input inside markup at byte " + std::to_string(pos_));
  pos_ = end + close.size();
  return {kind, doc_.substr(start, end - start)};
}

XmlEvent XmlPullReader::read_doctype() {
  // Skipped whole, internal subset included.
  size_t start = pos_;
  size_t end = find_markup_end(pos_ + 2, true);
  if (end >= doc_.size()) {
    return fail("unexpected end of input inside a document type at byte " + std::to_string(start));
  }
  pos_ = end + 1;
  return {XmlEventKind::DocType, doc_.substr(start + 2, end - start - 2)};
}

// In <!DOCTYPE d [ <!ENTITY e "x>y"> ]> the first ">" is quoted and the second sits inside the
// bracket, so only the third ends the scan. Quotes are tested first, which keeps brackets and "<"
// inside a literal from counting.
size_t XmlPullReader::find_markup_end(size_t from, bool is_doctype) const {
  int brackets = 0;
  char quote = 0;
  for (size_t i = from; i < doc_.size(); ++i) {
    char c = doc_[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (is_doctype && c == '[') {
      ++brackets;
    } else if (is_doctype && c == ']') {
      if (brackets > 0) --brackets;
    } else if (c == '>' && brackets == 0) {
      return i;
    } else if (!is_doctype && c == '<') {
      return i;
    }
  }
  return doc_.size();
}

XmlEvent XmlPullReader::read_tag() {
  size_t start = pos_;
  size_t i = pos_ + 1;
  while (i < doc_.size() && !ends_name(doc_[i])) ++i;
  std::string_view name = doc_.substr(pos_ + 1, i - pos_ - 1);
  if (name.empty()) return fail("a tag without a name at byte " + std::to_string(start));
  // Scanning resumes at the character that ended the name, so a "/" or ">" directly after it is
  // seen.
  size_t end = find_markup_end(i, false);
  if (end >= doc_.size()) return fail("unexpected end of input inside the tag <" + std::string(name) + ">");
  if (doc_[end] == '<') {
    return fail("\"<\" inside the tag <" + std::string(name) + "> at byte " + std::to_string(end));
  }
  pos_ = end + 1;
  // A "/" inside a quoted value is followed by its quote, so b='/'> still opens an element. Empty
  // tags are never pushed and so do not count towards the depth limit.
  if (doc_[end - 1] == '/') return {XmlEventKind::EmptyTag, name};
  // Tested before the push, so exactly max_depth_ elements may be open at once and the next start
  // tag fails.
  if (open_.size() >= max_depth_) {
    return fail("elements nested deeper than " + std::to_string(max_depth_) + " levels");
  }
  open_.push_back(name);
  return {XmlEventKind::StartTag, name};
}

XmlEvent XmlPullReader::read_end_tag() {
  size_t start = pos_;
  size_t i = pos_ + 2;
  while (i < doc_.size() && !ends_name(doc_[i])) ++i;
  std::string_view name = doc_.substr(pos_ + 2, i - pos_ - 2);
  while (i < doc_.size() && is_xml_space(doc_[i])) ++i;
  // Only white space may stand between the name and ">", so </a b> is malformed.
  if (i >= doc_.size() || doc_[i] != '>') return fail("malformed end tag at byte " + std::to_string(start));
  pos_ = i + 1;
  if (open_.empty()) return fail("end tag </" + std::string(name) + "> without a start tag");
  if (open_.back() != name) {
    return fail("end tag </" + std::string(name) + "> does not match start tag <" + std::string(open_.back()) + ">");
  }
  open_.pop_back();
  return {XmlEventKind::EndTag, name};
}

// Makes a single pass and never rescans its output: "&amp;lt;" becomes "&lt;", not "<".
tl::expected<std::string, std::string> resolve_xml_entities(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    size_t semi = raw.find(';', amp + 1);
    // A bare "&" with no ";" anywhere after it, as in "AT&T", fails here; with a later ";" the
    // text between them is taken as the entity's name.
    if (semi == std::string_view::npos) return tl::unexpected(std::string("unterminated entity reference"));
    std::string_view body = raw.substr(amp + 1, semi - amp - 1);
    bool resolved = false;
    if (body.starts_with("#")) {
      uint32_t cp = 0;
      if (!parse_char_ref(body, cp)) return tl::unexpected("invalid character reference &" + std::string(body) + ";");
      // parse_char_ref has already limited cp to XML characters, so no surrogate or value past
      // U+10FFFF is encoded.
      base::append_utf8(out, cp);
      resolved = true;
    } else {
      for (const auto& [name, c] : kPredefined) {
        if (body == name) {
          out += c;
          resolved = true;
          break;
        }
      }
    }
    if (!resolved) return tl::unexpected("undefined entity &" + std::string(body) + ";");
    i = semi + 1;
  }
  return out;
}

}  // namespace core::document_extractor
