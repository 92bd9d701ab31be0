// OpenAPI 3 documents: a stored collection described as one (an operation per request), and
// the operations of one (or of a Swagger 2.0 document) read into requests with example values.
#pragma once

#include <memory>

#include "internal/core/service/rest/parser/parser.hpp"

namespace vorn::core::repository {
class UserRepository;
}

namespace vorn::core::rest::parser {

// The fixed samples of string formats, for parameters and generated bodies alike.
inline constexpr std::string_view kSampleURL = "https://example.com";
inline constexpr std::string_view kSampleEmail = "user@example.com";
inline constexpr std::string_view kSampleUUID = "550e8400-e29b-41d4-a716-446655440000";
inline constexpr std::string_view kSampleDateTime = "2024-01-01T12:00:00Z";

class OpenApiParser : public CollectionParser {
 public:
  explicit OpenApiParser(std::shared_ptr<repository::UserRepository> users)
      : users_(std::move(users)) {}

  // The document's text (JSON, or YAML for the format "YAML") as one JSON string. The document
  // is a valid OpenAPI 3.0 description: every operation has responses, every path template
  // variable a path parameter, and the paths are sorted. A URL's variables "{{name}}" before its
  // path make its server a template ("{{baseUrl}}/login" is the server "{baseUrl}" whose
  // variable's default is "{{baseUrl}}"), those in its path path parameters. Each operation is
  // named by its request (its operationId, unique), keeps its folder in "x-vorn-folder", its
  // query parameters and headers as parameters, its body as the request body's example and a
  // Basic or Bearer authorization as a security scheme; entries that are not sent carry
  // "x-vorn-enabled": false. A path item holds one operation of a method: the further requests
  // of that method and path are operations in the first one's "x-vorn-more-requests".
  // Credentials are left out as RestParser::ParseExport leaves them out.
  Result<json::Value> ParseExport(const CallContext& ctx, const StoredCollection& stored,
                                  const ExportOptions& options) override;
  // JSON or YAML text; references within the document must resolve. Errors begin "openapi: ".
  // The nearest servers (the operation's, its path's, the document's) lead each URL, their
  // variables at their defaults; parameters and bodies take the document's examples where it
  // gives them (else a schema's default or first value), generated examples are cut at 64 KiB
  // (named in notKept), and so an exported collection comes back as it was. A Swagger 2.0
  // document is read as FromSwagger2 makes it; other Swagger and OpenAPI versions are refused.
  Result<ImportedCollection> ParseImport(std::string_view content) override;

 private:
  std::shared_ptr<repository::UserRepository> users_;
};

}  // namespace vorn::core::rest::parser
