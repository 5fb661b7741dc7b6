#pragma once
// Unicode text rules of the model-assisted features: texts measured in
// Unicode scalar values (not bytes), alphanumeric characters, and the full
// Unicode lower-case mapping. The character data comes from tables built
// from ICU (unicode_tables.h); ICU itself is not loaded.
//
// Inputs are UTF-8. A byte that does not start a valid sequence counts as one
// character U+FFFD, so nothing here fails or reads past the text.

#include <cstddef>
#include <string>
#include <string_view>

namespace core::index::llm_workflow {

// The scalar value that starts at text[pos], advancing pos past it; an
// invalid byte gives U+FFFD and advances by one. Precondition: pos < size.
char32_t next_scalar(std::string_view text, size_t& pos);

// The number of scalar values in the text.
size_t count_scalars(std::string_view text);

// The byte length of the first `n` scalar values (the whole text when it
// has fewer).
size_t scalar_prefix_bytes(std::string_view text, size_t n);

// A letter or digit: the Alphabetic property, or a number of the general
// category Nd, Nl or No.
bool is_alphanumeric(char32_t cp);

// The text with every character replaced by its full lower-case form,
// U+03A3 taking its final form where the Final_Sigma condition holds; an
// invalid byte comes out as U+FFFD.
std::string to_lowercase(std::string_view text);

}  // namespace core::index::llm_workflow
