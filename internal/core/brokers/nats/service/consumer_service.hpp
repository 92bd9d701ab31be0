// JetStream consumers of a NATS broker: lists read once per broker and stream and kept until
// the broker leaves or a create or delete in the stream refreshes them; creation; deletion that
// refuses a consumer still in work unless forced.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "internal/core/brokers/nats/service/broker_service.hpp"
#include "internal/core/brokers/nats/service/stream_service.hpp"
#include "pkg/models/nats.gen.hpp"

namespace vorn::nats {

// Relies on StreamService for the stream names when a whole broker is read, and on BrokerService
// for connections and logging. The cached lists are shared between threads under mu_, and the two
// Invalidate methods drop them without asking the server.
class ConsumerService {
 public:
  // Logs through the broker service's logger.
  ConsumerService(std::shared_ptr<BrokerService> broker, std::shared_ptr<StreamService> streams)
      : broker_(std::move(broker)), streams_(std::move(streams)) {}

  Result<models::NatsConsumersResponseDto> GetAllForStream(
      std::stop_token ctx, const std::string& broker, const std::string& stream,
      const std::optional<std::string>& search, const std::optional<std::string>& order,
      std::optional<int64_t> page, std::optional<int64_t> per_page);
  // Reads the stream names through StreamService on each call; the consumers come from the cache
  // where present.
  Result<models::NatsConsumersResponseDto> GetAllBroker(std::stop_token ctx,
                                                        const std::string& broker,
                                                        const std::optional<std::string>& search,
                                                        const std::optional<std::string>& order,
                                                        std::optional<int64_t> page,
                                                        std::optional<int64_t> per_page);
  Result<models::NatsConsumerDto> Create(std::stop_token ctx, const std::string& broker,
                                         const std::optional<models::NatsConsumerCreateDto>& req);
  Status Delete(std::stop_token ctx, const std::string& broker, const std::string& stream,
                const std::string& consumer, std::optional<bool> force);
  // The cache key holds the broker's name but not its address, so a broker that moves keeps its
  // old lists until they are invalidated or refreshed.
  void InvalidateBroker(const std::string& broker);
  void InvalidateAll();
  // Reloads streams that are already cached too, unlike the listing methods, which use what is
  // there.
  Status UpdateCache(std::stop_token ctx, const std::string& broker);

 private:
  using List = std::shared_ptr<const std::vector<models::NatsConsumerDto>>;
  using Key = std::pair<std::string, std::string>;  // broker, stream
  Result<List> GetConsumersCached(std::stop_token ctx, const std::string& broker,
                                  const std::string& stream);
  void RefreshConsumers(std::stop_token ctx, const std::string& broker, const std::string& stream);
  Result<List> ReadConsumers(std::stop_token ctx, const std::string& broker,
                             const std::string& stream);

  std::shared_ptr<BrokerService> broker_;
  std::shared_ptr<StreamService> streams_;
  // Guards stream_consumers_ alone: shared for lookups, exclusive for storing and erasing.
  std::shared_mutex mu_;
  // An entry is written only after a successful read, so its pointer is not null; a stream without
  // consumers has an empty list, which still counts as cached.
  std::map<Key, List> stream_consumers_;
};

// Sends nothing itself; it fails on a rejected filter subject or an unreadable duration.
Result<json::Value> ConsumerConfigToJs(const std::optional<models::NatsConsumerConfigDto>& cfg);
models::NatsConsumerConfigDto ConsumerConfigFromJs(const json::Value& cfg);
models::NatsConsumerDto ConsumerInfoToDto(const json::Value& info);

}  // namespace vorn::nats
