// The stored records of the REST request client: collections, user links, folders, saved
// requests and saved responses, one field per column. JSON columns stay JSON text here; only the
// services decode them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "internal/platform/sql/database.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::core::model::rest {

// The HTTP method as stored: written as its text, read from its text or from an ordinal into
// GET, HEAD, POST, PUT, PATCH, DELETE, OPTIONS, TRACE (outside that range: GET).
class HTTPMethodDB {
 public:
  HTTPMethodDB() = default;
  HTTPMethodDB(std::string method) : method_(std::move(method)) {}  // NOLINT
  HTTPMethodDB(const char* method) : method_(method) {}             // NOLINT

  const std::string& String() const { return method_; }
  sql::Param Value() const { return method_; }
  // NULL and blank text give the empty method; other text is upper-cased unless it is a decimal
  // integer; numbers are ordinals. Other kinds fail with "http method: unsupported scan type %T".
  Status Scan(const sql::Value& v);
  friend bool operator==(const HTTPMethodDB& a, const HTTPMethodDB& b) {
    return a.method_ == b.method_;
  }

 private:
  std::string method_;
};

struct CollectionEntity {
  int64_t id = 0;
  std::string name;
  int64_t author_id = 0;
  std::string description;
  Time created_at;
  Time updated_at;
};

struct UserRestCollectionEntity {
  int64_t id = 0;
  int64_t user_id = 0;
  int64_t collection_id = 0;
};

struct FolderEntity {
  int64_t id = 0;
  int64_t collection_id = 0;
  std::string context_path;
  std::string name;
  std::string description;
  Time created_at;
  Time updated_at;
};

struct RequestEntity {
  int64_t id = 0;
  std::string name;
  int64_t author_id = 0;
  int64_t user_id = 0;
  std::string url;
  HTTPMethodDB method;
  std::string http_params;
  std::string authorization;  // plain JSON in memory, sealed in the table
  std::string headers;
  std::string body;
  int64_t collection_id = 0;
  std::string path;
  std::string settings;
  bool internal = false;
  std::string params;
  Time updated_at;
  std::string scripts;
};

struct RestRequestResponseEntity {
  int64_t id = 0;
  int64_t request_id = 0;
  std::string name;
  std::string network;
  std::string headers;
  std::string body;  // bytes as received
  int64_t duration = 0;
  int64_t status = 0;
  int64_t size = 0;
  std::string url;
  HTTPMethodDB method;
  std::string request_params;
  std::string request_http_params;
  std::string request_headers;
  std::string request_body;
  std::string authorization;  // plain JSON in memory, sealed in the table
  std::string path;
};

}  // namespace vorn::core::model::rest
