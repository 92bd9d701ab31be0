// The Schema Registry REST client of one Kafka broker's Schema Registry block: one request per
// operation; an answer with status 400 or more becomes a request error carrying the status and the
// registry's own message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/kafka/client/ecosystem_http.hpp"
#include "internal/core/brokers/kafka/model.hpp"

namespace vorn::json {
class Writer;
}  // namespace vorn::json

namespace vorn::kafka::schemaregistry {

struct Reference {
  std::string name;
  std::string subject;
  int64_t version = 0;
};
// A reference as registration bodies carry it.
Status ToJson(json::Writer& w, const Reference& r);

struct SubjectVersion {
  std::string subject;
  int64_t version = 0;
  int64_t id = 0;
  std::string schema_type;
  std::string schema;
  std::vector<Reference> references;
};

// A registration or compatibility-check body.
struct SchemaSubject {
  std::string schema;
  std::string schema_type;  // left out when empty
  std::vector<Reference> references;
};

// The error of an answer with status 400 or more: its text is the registry's message, its code
// the status.
Error RequestError(int status, std::string message);
// The status of a request error, or 0 for any other error.
int RequestErrorStatus(const Error& e);

class Client {
 public:
  // "schema registry url is not configured" without a block or an address (as stored); the
  // TLS settings' errors unchanged.
  static Result<std::shared_ptr<Client>> New(
      const std::optional<KafkaSchemaRegistryProperties>& props);

  Result<std::vector<std::string>> GetAllSubjects(const CallContext& ctx,
                                                  std::optional<bool> deleted) const;
  Result<std::vector<int64_t>> GetSubjectVersions(const CallContext& ctx, std::string_view subject,
                                                  std::optional<bool> deleted) const;
  // `version` in decimal; -1 asks for the latest.
  Result<SubjectVersion> GetSubjectVersion(const CallContext& ctx, std::string_view subject,
                                           int64_t version, std::optional<bool> deleted) const;
  // The "compatibilityLevel".
  Result<std::string> GetSubjectConfig(const CallContext& ctx, std::string_view subject,
                                       std::optional<bool> default_to_global) const;
  Status DeleteSubject(const CallContext& ctx, std::string_view subject,
                       std::optional<bool> permanent) const;
  Status AddSubjectVersion(const CallContext& ctx, std::string_view subject,
                           const SchemaSubject& body, std::optional<bool> normalize) const;
  Status DeleteSubjectVersion(const CallContext& ctx, std::string_view subject, int64_t version,
                              std::optional<bool> permanent) const;
  Result<std::vector<SubjectVersion>> GetAllSchemas(const CallContext& ctx,
                                                    std::optional<bool> deleted,
                                                    std::optional<bool> latest_only) const;
  // The "compatibility" of the answer.
  Result<std::string> UpdateSubjectConfig(const CallContext& ctx, std::string_view subject,
                                          std::string_view mode) const;
  Status DeleteSubjectConfig(const CallContext& ctx, std::string_view subject) const;
  // "is_compatible" of the answer.
  Result<bool> CompatibilityCheck(const CallContext& ctx, std::string_view subject, int64_t version,
                                  const SchemaSubject& body) const;
  // GET "/config".
  Status Ping(const CallContext& ctx) const;

  // The rows of a subjects page: for each subject its latest version (deleted false), its
  // version list (deleted false) and its compatibility level (defaultToGlobal true), fetched at
  // once with at most `max_rows` rows (three requests each) in flight.
  struct SubjectRow {
    Result<SubjectVersion> latest = Fail("not fetched");
    Result<std::vector<int64_t>> versions = Fail("not fetched");
    Result<std::string> compatibility = Fail("not fetched");
  };
  std::vector<SubjectRow> FetchSubjectRows(const CallContext& ctx,
                                           const std::vector<std::string>& subjects,
                                           size_t max_rows) const;

  ecosystem::HttpClient& Http() const { return *http_; }
  const std::string& BaseURL() const { return base_url_; }

 private:
  struct Answer {
    std::string body;
    int status = 0;
  };
  using Query = std::vector<std::pair<std::string, bool>>;
  Result<Answer> DoRequest(const CallContext& ctx, std::string_view method, std::string path,
                           Query query, std::string body, std::string_view content_type) const;
  ecosystem::HttpRequest BuildRequest(std::string_view method, std::string path, Query query,
                                      std::string body, std::string_view content_type) const;
  static Result<Answer> Interpret(Result<ecosystem::HttpResponse> resp);

  std::string base_url_;
  std::shared_ptr<ecosystem::HttpClient> http_;
  KafkaSchemaRegistryProperties props_;
};

// Proves that the registry answers: nothing to do without a block or an address; otherwise GET
// "/config", a failure as "schema registry verification error: %w".
Status Verify(const CallContext& ctx, const std::optional<KafkaSchemaRegistryProperties>& props);

}  // namespace vorn::kafka::schemaregistry
