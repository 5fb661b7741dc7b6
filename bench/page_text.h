#pragma once
// Renders one page of a planned benchmark wiki as Markdown.

#include <cstdint>
#include <string>

#include "bench/wiki_plan.h"

namespace bench {

// The text of page `page` of `plan`: frontmatter, a level-1 title, the planned
// sections with generated blocks (about 4 KB in all), every planned anchor of
// the page, and links, embeds and block references to other planned pages.
// Ends with one line feed. Deterministic: depends on the plan and `page` only.
// Precondition: page < plan.pages.size().
std::string render_page(const WikiPlan& plan, uint32_t page);

}  // namespace bench
