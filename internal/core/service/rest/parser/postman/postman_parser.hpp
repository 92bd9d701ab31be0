// Postman collection v2.1 documents: a stored collection written as one, and one (or one of
// v2.0, whose authorization properties are an object) read into the records of a new collection.
#pragma once

#include "internal/core/service/rest/parser/parser.hpp"

namespace vorn::core::rest::parser {

// Folders nested deeper than this are refused by the import.
inline constexpr int kMaxPostmanFolderDepth = 100;

class PostmanParser : public CollectionParser {
 public:
  // The collection document as one JSON object; never fails. The format is not used.
  Result<json::Value> ParseExport(const CallContext& ctx, const StoredCollection& stored,
                                  const ExportOptions& options) override;
  // The collection record, its folders (each before its contents) and requests; any decoding
  // failure is "Failed to unmarshal postman collection: %v" around it.
  Result<ImportedCollection> ParseImport(std::string_view content) override;
};

}  // namespace vorn::core::rest::parser
