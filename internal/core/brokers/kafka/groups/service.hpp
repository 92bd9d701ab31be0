// The consumer groups of a stored Kafka broker: the paged listing with state, members, topics and
// lag; one group's partition lines; the groups of one topic; the offset reset of an inactive
// group; and deletion. Every operation takes a fresh client from the factory and keeps no state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/brokers/kafka/groups/port.hpp"
#include "pkg/models/kafka.gen.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::kafka::groups {

struct PageQuery {
  int64_t page = 1, per_page = 25;
  std::string search;               // empty: no search
  std::vector<std::string> states;  // empty: every state
  std::string order_by = "NAME";
  std::string sort_order = "ASC";
};

// An offset reset that names what the topic lacks (a partition): the caller's input.
inline const Error kErrBadReset = Error::Sentinel("invalid offset reset");

class ConsumerGroupService {
 public:
  ConsumerGroupService(std::shared_ptr<const GroupClientFactory> clients, log::Logger& logger)
      : clients_(std::move(clients)), logger_(logger) {}

  Result<models::KafkaConsumerGroupsPageResponse> GetConsumerGroupsPage(
      const CallContext& ctx, std::string_view broker, const PageQuery& query) const;
  Result<models::KafkaConsumerGroupDetails> GetConsumerGroupDetail(
      const CallContext& ctx, std::string_view broker, const std::string& group_id) const;
  Result<std::vector<models::KafkaConsumerGroup>> GetConsumerGroupsForTopic(
      const CallContext& ctx, std::string_view broker, const std::string& topic) const;
  // Commits all target offsets in one request, or nothing: a target that cannot be resolved, or a
  // partition the commit refuses, fails the reset with the partition named.
  Status ResetOffsets(const CallContext& ctx, std::string_view broker, const std::string& group_id,
                      const models::KafkaConsumerGroupOffsetsReset& reset) const;
  Status DeleteConsumerGroup(const CallContext& ctx, std::string_view broker,
                             const std::string& group_id) const;

  // At most this many describe or offset requests of one call at once.
  static constexpr size_t kMaxInFlight = 8;

 private:
  Result<std::vector<GroupDescription>> DescribeAllGroups(
      const CallContext& ctx, GroupClient& c, const std::string& search,
      const std::vector<std::string>& states) const;
  Result<std::vector<GroupDescription>> DescribeWithFallback(
      const CallContext& ctx, GroupClient& c, const std::vector<std::string>& ids,
      const std::vector<std::string>& states) const;
  Result<std::vector<models::KafkaConsumerGroup>> BuildConsumerGroups(
      const CallContext& ctx, GroupClient& c, const std::vector<GroupDescription>& groups) const;
  Result<std::vector<PartitionOffset>> ResolveTargets(
      const CallContext& ctx, GroupClient& c,
      const models::KafkaConsumerGroupOffsetsReset& reset) const;

  std::shared_ptr<const GroupClientFactory> clients_;
  log::Logger& logger_;
};

}  // namespace vorn::kafka::groups
