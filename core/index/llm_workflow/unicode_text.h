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

#include "core/base/utf8.h"

namespace core::index::llm_workflow {

// The scalar-value measures of UTF-8 text live in core/base/utf8.h.
using base::count_scalars;
using base::next_scalar;
using base::scalar_prefix_bytes;

// A letter or digit: the Alphabetic property, or a number of the general
// category Nd, Nl or No.
bool is_alphanumeric(char32_t cp);

// The text with every character replaced by its full lower-case form,
// U+03A3 taking its final form where the Final_Sigma condition holds; an
// invalid byte comes out as U+FFFD.
std::string to_lowercase(std::string_view text);

}  // namespace core::index::llm_workflow
