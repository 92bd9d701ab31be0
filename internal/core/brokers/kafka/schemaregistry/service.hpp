// The Schema Registry service: subjects, schema versions and compatibility settings of the
// registry a stored Kafka broker names. Each operation looks the broker up, makes its own client
// and maps the registry's answers into the API records; nothing is kept between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/brokers/kafka/lookup.hpp"
#include "internal/core/brokers/kafka/schemaregistry/client.hpp"
#include "internal/platform/base/call_context.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::kafka::schemaregistry {

// Rows of one subjects page fetched at once.
inline constexpr size_t kMaxRowsInFlight = 16;
// The compatibility modes probed, in this order.
inline constexpr std::string_view kProbedModes[] = {
    "BACKWARD", "BACKWARD_TRANSITIVE", "FORWARD", "FORWARD_TRANSITIVE", "FULL", "FULL_TRANSITIVE"};

class Service {
 public:
  Service(std::shared_ptr<const BrokerLookup> lookup, log::Logger& log)
      : lookup_(std::move(lookup)), log_(log) {}

  // The latest version of `subject`: "schema registry is not configured for broker %s", the
  // registry's errors.
  Result<SubjectVersion> LatestSchema(const CallContext& ctx, std::string_view broker,
                                      std::string_view subject) const;
  Result<models::TopicSchemas> GetTopicSchemas(const CallContext& ctx, std::string_view broker,
                                               std::string_view topic) const;
  Result<models::KafkaSrSubjectsResponseDto> GetAllSubjects(const CallContext& ctx,
                                                            std::string_view broker,
                                                            std::string_view search, int64_t page,
                                                            int64_t per_page) const;
  Status DeleteSubject(const CallContext& ctx, std::string_view broker,
                       std::string_view subject) const;
  Result<models::KafkaSrSchemasVersionsResponseDto> GetAllSchemasVersions(
      const CallContext& ctx, std::string_view broker, std::string_view subject,
      std::string_view search, int64_t page, int64_t per_page) const;
  Result<models::KafkaSrSchema> GetSchemaForSubjectVersion(const CallContext& ctx,
                                                           std::string_view broker,
                                                           std::string_view subject,
                                                           int64_t version) const;
  Status CreateSubjectVersion(const CallContext& ctx, std::string_view broker,
                              std::string_view subject,
                              const models::KafkaSrNewVersionRequest& req) const;
  Status DeleteSubjectVersion(const CallContext& ctx, std::string_view broker,
                              std::string_view subject, int64_t version) const;
  Result<models::KafkaSrSubjectConfig> GetSubjectConfig(const CallContext& ctx,
                                                        std::string_view broker,
                                                        std::string_view subject) const;
  Result<models::KafkaSrConfig> CustomizeSubjectConfig(
      const CallContext& ctx, std::string_view broker, std::string_view subject,
      const std::optional<models::KafkaSrConfig>& req) const;
  Status ResetSubjectConfig(const CallContext& ctx, std::string_view broker,
                            std::string_view subject) const;
  Result<models::KafkaSrGetStructureForSubjectVersionResponse> GetStructureForSubjectVersion(
      const CallContext& ctx, std::string_view broker, std::string_view subject, int64_t version,
      int64_t page, std::string_view search, int64_t per_page) const;
  // The modes under which the candidate is compatible with the version, probed over a temporary
  // subject that is removed again on every way out.
  Result<std::vector<std::string>> CheckCompatibilityModesAgainst(
      const CallContext& ctx, std::string_view broker, std::string_view subject, int64_t version,
      const models::KafkaSrCompatibilityCheckRequest& req) const;

 private:
  struct Bound {
    std::shared_ptr<const KafkaBroker> broker;
    std::shared_ptr<Client> client;
  };
  Result<Bound> ClientForBroker(std::string_view broker) const;

  std::shared_ptr<const BrokerLookup> lookup_;
  log::Logger& log_;
};

// The paging rule of the lists: page below 1 is 1, size below 1 is 25; the page count rounds up.
struct PageCut {
  size_t begin = 0;
  size_t end = 0;
  int64_t page_count = 0;
};
PageCut CutPage(size_t total, int64_t page, int64_t per_page);

// The schema record of a subject version, its type resolved.
models::KafkaSrSchema SubjectInfoToSchema(const SubjectVersion& v);

}  // namespace vorn::kafka::schemaregistry
