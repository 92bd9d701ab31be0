// The exchange of REST collections with documents: the parser interface of the formats and the
// dispatcher that picks one by the collection type the caller names.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/rest/entities.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"
#include "pkg/models/rest.gen.hpp"

namespace vorn::core::rest::parser {

// Documents larger than this are refused by every import.
inline constexpr std::size_t kMaxImportBytes = 16u << 20;

// What an import delivers; each part may be absent.
struct ImportedCollection {
  std::optional<models::CollectionDto> collection;
  std::optional<std::vector<models::FolderDto>> folders;
  std::optional<std::vector<models::HttpRequestDto>> requests;
  // What the document carries that the collection cannot keep, one entry each.
  std::vector<models::ImportNotKeptDto> not_kept;
};

struct ExportOptions {
  // "JSON" or "YAML".
  std::string format = "JSON";
  // Passwords, tokens and secret keys of the requests' authorizations, and the credentials of
  // their headers, query parameters and URLs, are written only when asked for; otherwise they
  // are left out (WithoutCredentials).
  bool include_secrets = false;
};

// The stored collection handed to an export.
struct StoredCollection {
  model::rest::CollectionEntity collection;
  std::vector<model::rest::RequestEntity> requests;  // by name
  std::vector<model::rest::FolderEntity> folders;    // by context path, then name
};

class CollectionParser {
 public:
  virtual ~CollectionParser() = default;
  // The exported document: a JSON object, or for text formats one JSON string.
  virtual Result<json::Value> ParseExport(const CallContext& ctx, const StoredCollection& stored,
                                          const ExportOptions& options) = 0;
  virtual Result<ImportedCollection> ParseImport(std::string_view content) = 0;
};

class RestParser {
 public:
  RestParser(std::shared_ptr<CollectionParser> vorn, std::shared_ptr<CollectionParser> openapi,
             std::shared_ptr<CollectionParser> postman)
      : vorn_(std::move(vorn)), openapi_(std::move(openapi)), postman_(std::move(postman)) {}

  // "collection type required" without a type; "collection type %s is not supported yet" for a
  // type other than "VORN", "OPENAPI" and "POSTMAN".
  Result<ImportedCollection> ParseImport(std::string_view content,
                                         const std::optional<std::string>& type);
  Result<json::Value> ParseExport(const CallContext& ctx, const StoredCollection& stored,
                                  const ExportOptions& options,
                                  const std::optional<std::string>& type);

 private:
  Result<CollectionParser*> Pick(const std::optional<std::string>& type);
  std::shared_ptr<CollectionParser> vorn_, openapi_, postman_;
};

// The authorization without its password, token, secret key and session token.
models::HttpAuthorization WithoutSecrets(const models::HttpAuthorization& auth);

// A query key or value with "+" read as a space and percent escapes decoded.
std::string QueryUnescape(std::string_view s);
// A query key or value with every byte a query text cannot hold as it is percent-escaped (a
// variable's braces stay).
std::string QueryEscape(std::string_view s);

// Whether a header or query parameter of this name carries a credential: Authorization,
// Proxy-Authorization, and names holding "api-key" (or "api_key", "apikey"), "token", "password"
// or "secret", in any case.
bool IsCredentialName(std::string_view name);

// The stored requests without the credentials they keep outside their authorization: the values
// of credential headers and query parameters (of the rows and of the URL) blanked and the
// password of a URL's user information left out. A value that is only a variable ("{{token}}")
// holds no credential and stays.
StoredCollection WithoutCredentials(StoredCollection stored);

// "the document is larger than 16 MiB" for content beyond kMaxImportBytes.
Status CheckImportSize(std::string_view content);

}  // namespace vorn::core::rest::parser
