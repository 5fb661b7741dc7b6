/*
 * Hands the module's file name and entry name to the general loader, which yields the function
 * table.
 */
#include "core/document_extractor/doc_readers_api.h"

#include "core/base/dynamic_module.h"

namespace core::document_extractor {

tl::expected<const DocReadersApi*, std::string> load_doc_readers() {
  return base::load_module_api<DocReadersApi>(kDocReadersModule, kDocReadersEntry);
}

}  // namespace core::document_extractor
