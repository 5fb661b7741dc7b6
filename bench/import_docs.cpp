// lumarq_import_docs <out-dir>: writes the documents that bench/import_bench.sh
// imports: report-100p.pdf (100 pages of text in compressed content streams)
// and mail-5mb.eml (an e-mail of about 5 MB: a quoted-printable text part, a
// plain and HTML alternative, and base64 attachments). The output depends only
// on the fixed seed.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/rng.h"
#include "bench/vocabulary.h"
#include "core/document_extractor/test_documents.h"

namespace {

namespace td = core::document_extractor::test_documents;

// Takes one draw from rng per word and puts spaces only between words, so a count of 0 gives an
// empty string and leaves the generator where it was.
std::string sentence(bench::Rng& rng, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) {
    size_t index = rng.next() % std::size(bench::words::kNouns);
    if (i > 0) out += ' ';
    out += bench::words::kNouns[index];
  }
  return out;
}

// 100 pages of 45 lines each.
std::string report_pdf(bench::Rng& rng) {
  std::vector<std::string> pages;
  for (int page = 1; page <= 100; ++page) {
    std::string text = "Page " + std::to_string(page) + " of the quarterly report";
    // The break goes before each sentence, so the heading stays on a line of its own and the text
    // has no trailing newline.
    for (int line = 0; line < 45; ++line) text += "\n" + sentence(rng, 12);
    pages.push_back(td::pdf_text_content(text));
  }
  return td::pdf(pages, true);
}

// Packs three bytes into 24 bits and emits them as four 6-bit indexes, with '=' for missing bytes:
// "Ma" gives n = 0x4D6100, indexes 19, 22 and 4, hence "TWE=".
std::string base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t line = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Without the unsigned cast, a byte from 0x80 up could sign-extend where char is signed and
    // spoil the higher bits.
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    // A line of 76 characters holds 57 input bytes.
    if ((line += 4) == 76) {
      out += "\r\n";
      line = 0;
    }
  }
  // The closing line break lets the caller append a boundary, which must start a line.
  return out + "\r\n";
}

std::string mail(bench::Rng& rng) {
  std::string text;
  // =C3=A9 decodes to é, and the = at the line end is a soft break, so a decoder joins both
  // sentences into one line.
  for (int i = 0; i < 400; ++i) text += sentence(rng, 14) + " caf=C3=A9 =\r\n" + sentence(rng, 6) + "\r\n";
  std::string plain, html;
  for (int i = 0; i < 300; ++i) {
    // One sentence feeds both bodies, so the plain and HTML alternatives carry the same words.
    std::string s = sentence(rng, 15);
    plain += s + "\r\n";
    html += "<p>" + s + "<br/></p>\r\n";
  }
  std::string out =
      "From: Ann Lee <ann@example.com>\r\nTo: team@example.com\r\nCc: bob@example.com\r\n"
      "Date: Fri, 15 Mar 2024 14:25:01 +0100\r\nSubject: =?UTF-8?Q?Quarterly_figures_and_caf=C3=A9_menu?=\r\n"
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"mixed-boundary\"\r\n\r\n"
      "--mixed-boundary\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
      text +
      "--mixed-boundary\r\nContent-Type: multipart/alternative; boundary=\"alt-boundary\"\r\n\r\n"
      "--alt-boundary\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
      base64(plain) + "--alt-boundary\r\nContent-Type: text/html\r\n\r\n" + html + "--alt-boundary--\r\n";
  // Attachments up to about 5 MB in all.
  for (int a = 0; out.size() < 5'000'000; ++a) {
    std::string bytes(1'000'000, '\0');
    for (char& c : bytes) c = static_cast<char>(rng.next() & 0xFF);
    // Four characters carry three bytes, so the last attachment is cut to fit: with 400,000
    // characters left it takes 300,003 bytes, which encode to 400,004 before line breaks. The loop
    // condition keeps the subtraction from wrapping.
    out += "--mixed-boundary\r\nContent-Type: application/octet-stream; name=\"data" + std::to_string(a) +
           ".bin\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment\r\n\r\n" +
           base64(bytes.substr(0, std::min<size_t>(bytes.size(), (5'000'000 - out.size()) * 3 / 4 + 3)));
  }
  return out + "--mixed-boundary--\r\n";
}

bool write(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out-dir>\n", argv[0]);
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  bench::Rng rng(20240315);
  // Both documents draw from one generator, so the report must be built first; any change in its
  // draws also changes the mail.
  if (!write(dir / "report-100p.pdf", report_pdf(rng)) || !write(dir / "mail-5mb.eml", mail(rng))) {
    std::fprintf(stderr, "cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
