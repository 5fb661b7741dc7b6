#pragma once
// The bounds that the extraction of one document runs under. The converter
// and the built-in readers each run in a child process (converter_process.h)
// with these limits, chosen so that ordinary documents never meet them and a
// hostile one cannot take the machine:
//
//   address space   2 GiB   pandoc converting a 300-page book stays far
//                           below; a decompression or nesting bomb stops
//                           there instead of at the machine's memory
//   file size       1 GiB   no single file written by the program (a media
//                           file) can be larger
//   processor time  300 s   as long as the wall-clock time-out of a
//                           conversion, so a busy loop ends either way
//   output          64 MiB  what is read of the Markdown a program prints:
//                           over three times the largest page the index
//                           takes (kMaxPageBytes, 20 MiB)
//   media folder    512 MiB and 10,000 entries: the images pandoc extracts
//                           from one document
//
// The probe "pandoc --version" gets 10 s, a conversion or a built-in reader
// 300 s of wall-clock time.

#include <chrono>
#include <cstdint>

namespace core::document_extractor {

struct ExtractionLimits {
  uint64_t address_space_bytes = uint64_t{2} << 30;
  uint64_t file_size_bytes = uint64_t{1} << 30;
  uint64_t cpu_seconds = 300;
  uint64_t max_output_bytes = uint64_t{64} << 20;
  uint64_t max_media_bytes = uint64_t{512} << 20;
  uint64_t max_media_entries = 10'000;
  std::chrono::milliseconds probe_timeout{10'000};
  std::chrono::milliseconds conversion_timeout{300'000};
};

}  // namespace core::document_extractor
