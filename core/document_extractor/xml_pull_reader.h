#pragma once
// A small pull reader of XML text, enough for the Word reader: it yields tags
// with their qualified names as written, trimmed text nodes, and marks the
// other kinds of markup without looking into them.
//
// It never reads a document type definition: entity declarations are not
// honoured and nothing outside the text is fetched. Only the five predefined
// entities and numeric character references resolve (resolve_xml_entities).
// Attributes are skipped, not checked.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace core::document_extractor {

enum class XmlEventKind {
  StartTag,               // <name ...>
  EndTag,                 // </name>
  EmptyTag,               // <name .../>
  Text,                   // character data, trimmed, never empty; entities unresolved
  CData,                  // <![CDATA[...]]>
  Comment,                // <!--...-->
  Declaration,            // <?xml ...?>
  ProcessingInstruction,  // <?target ...?>
  DocType,                // <!DOCTYPE ...>, skipped whole
  EndOfInput,
  Error,
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::EndOfInput;
  // The qualified name of a tag; the trimmed raw text of a text node; the
  // inside of other markup; the message of an error. Valid until the next
  // call of next().
  std::string_view text;
};

// Nesting deeper than this fails the read: far beyond what word processors
// write, small enough to bound the reader's memory.
inline constexpr size_t kMaxXmlDepth = 512;

class XmlPullReader {
 public:
  explicit XmlPullReader(std::string_view document, size_t max_depth = kMaxXmlDepth);

  // The next event. Once EndOfInput or Error was returned, returns it again.
  // Errors: malformed markup, an end tag that does not match its start tag,
  // an element still open at the end, nesting deeper than the limit.
  XmlEvent next();

 private:
  XmlEvent fail(std::string message);
  XmlEvent read_markup();
  XmlEvent read_tag();
  XmlEvent read_end_tag();
  XmlEvent read_doctype();
  // The position of the ">" that closes the markup scanned from `from`,
  // quoted literals skipped (and, for a document type, its bracketed
  // internal subset); in a tag, a stray "<" stops the scan there. The size of
  // the document when the input ends first.
  size_t find_markup_end(size_t from, bool is_doctype) const;
  XmlEvent read_delimited(std::string_view open, std::string_view close, XmlEventKind kind);

  std::string_view doc_;
  size_t pos_ = 0;
  size_t max_depth_;
  std::vector<std::string_view> open_;  // names of the open elements
  bool finished_ = false;
  XmlEvent final_;
  std::string error_;
};

// Resolves the references of a raw text node: &amp; &lt; &gt; &quot; &apos;
// and &#N; / &#xH; naming a character allowed in XML. Fails for any other
// entity, a malformed reference or a disallowed character.
[[nodiscard]] tl::expected<std::string, std::string> resolve_xml_entities(std::string_view raw);

}  // namespace core::document_extractor
