// JetStream streams of a NATS broker: the paged list with favourites, one stream, creation,
// update, purge, deletion guarded by consumers, and the stream names. Keeps no state.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "internal/core/brokers/nats/service/broker_service.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/json/json_value.hpp"
#include "pkg/models/nats.gen.hpp"

namespace vorn::core::favorite {
class Service;
}

namespace vorn::nats {

class StreamService {
 public:
  // Logs through the broker service's logger.
  explicit StreamService(std::shared_ptr<BrokerService> broker) : broker_(std::move(broker)) {}
  // The favourites that mark streams; none is a favourite without them.
  void SetFavorites(std::shared_ptr<core::favorite::Service> fav) { fav_ = std::move(fav); }

  Result<models::NatsStreamsResponseDto> GetAllStreams(
      std::stop_token ctx, const std::string& broker, const std::optional<std::string>& subject,
      const std::optional<std::string>& search, const std::optional<std::string>& order,
      std::optional<bool> only_favorites, std::optional<int64_t> page,
      std::optional<int64_t> per_page);
  Result<models::NatsStreamDto> GetStream(std::stop_token ctx, const std::string& broker,
                                          const std::string& stream);
  Result<models::NatsStreamDto> CreateStream(std::stop_token ctx, const std::string& broker,
                                             const std::optional<models::NatsStreamCreateDto>& req);
  Result<models::NatsStreamDto> UpdateStream(std::stop_token ctx, const std::string& broker,
                                             const std::string& stream,
                                             const std::optional<models::NatsStreamConfigDto>& cfg);
  Status PurgeStream(std::stop_token ctx, const std::string& broker, const std::string& stream,
                     const std::optional<std::string>& subject);
  Status DeleteStream(std::stop_token ctx, const std::string& broker, const std::string& stream,
                      std::optional<bool> force);
  Result<std::vector<std::string>> ListStreamNames(std::stop_token ctx, const std::string& broker);

 private:
  std::set<std::string> LoadFavoriteStreams(const std::string& broker);

  std::shared_ptr<BrokerService> broker_;
  std::shared_ptr<core::favorite::Service> fav_;
};

// The JetStream stream configuration of a request ("$JS.API" JSON), and back.
Result<json::Value> StreamConfigToJs(const std::string& name,
                                     const std::optional<models::NatsStreamConfigDto>& cfg);
models::NatsStreamConfigDto StreamConfigFromJs(const json::Value& cfg);
models::NatsStreamDto StreamInfoToDto(const json::Value& info, bool favorite);

// The bounds of a listing's pages: how many may be asked for, the time all of them may take and
// the entries gathered.
struct ListBounds {
  size_t max_pages = 10000;
  std::chrono::milliseconds max_time{120000};
  size_t max_entries = limits::kMaxAnswerElements;
};

// Every page of a JetStream listing ("STREAM.LIST", "CONSUMER.LIST.<stream>", ...): the entries
// of `member`. A page request that fails (silence, the server's error answer) fails the listing
// with its reason ("nats: <api>: <reason>"), as does a listing whose pages pass a bound (a total
// never reached).
Result<std::vector<json::Value>> ListAll(std::stop_token ctx, const client::Connection& conn,
                                         const std::string& api, const std::string& member,
                                         const std::optional<std::string>& subject = std::nullopt,
                                         const ListBounds& bounds = {});

}  // namespace vorn::nats
