// What the consumer-group service asks of a Kafka cluster: plain records and one client per
// operation. The librdkafka implementation is rdkafka_group_client.*; tests use an in-memory fake.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::kafka::groups {

// ListOffsets timestamps with a meaning of their own.
inline constexpr int64_t kLatestOffset = -1;
inline constexpr int64_t kEarliestOffset = -2;

struct TopicPartition {
  std::string topic;
  int32_t partition = 0;
  friend auto operator<=>(const TopicPartition&, const TopicPartition&) = default;
};

// One partition of an answer: an offset, or the partition's own error.
struct PartitionOffset {
  std::string topic;
  int32_t partition = 0;
  int64_t offset = -1;
  std::optional<Error> error;
};

struct GroupListing {
  std::string group_id;
  std::string protocol_type;  // "" for a group without members' protocol, "consumer", ...
};

struct MemberTopic {
  std::string topic;
  std::vector<int32_t> partitions;
};

struct GroupMember {
  std::string member_id;
  std::string client_id;
  std::string client_host;
  std::vector<MemberTopic> assignment;
};

struct GroupNode {
  int32_t id = 0;
  std::string host;
  int32_t port = 0;
};

struct GroupDescription {
  std::string group_id;
  std::optional<Error> error;  // the group's own error in the answer
  std::string state;           // as the broker sends it: "Stable", "Empty", ...
  std::vector<GroupMember> members;
  std::optional<GroupNode> coordinator;  // the broker that coordinates this group
};

struct GroupOffsets {
  std::optional<Error> error;  // the group-level error of the answer
  std::vector<PartitionOffset> partitions;
};

// One client serves one operation; every call observes the context's stop token and the client's
// own time limits.
class GroupClient {
 public:
  virtual ~GroupClient() = default;

  // Every group of the cluster, gathered from all brokers. An error of any broker fails the call.
  virtual Result<std::vector<GroupListing>> ListGroups(const CallContext& ctx) = 0;
  // One entry per group found, each with its own error; the call fails as a whole only when no
  // answer came.
  virtual Result<std::vector<GroupDescription>> DescribeGroups(
      const CallContext& ctx, const std::vector<std::string>& group_ids) = 0;
  // The group's committed offsets (offset -1 where nothing is committed) on the given partitions;
  // none given: on every partition of the cluster.
  virtual Result<GroupOffsets> ListGroupOffsets(
      const CallContext& ctx, const std::string& group_id,
      const std::optional<std::vector<TopicPartition>>& partitions) = 0;
  // The partition numbers of a topic in the cluster's answer order; empty for an unknown topic.
  // Never creates the topic.
  virtual Result<std::vector<int32_t>> TopicPartitions(const CallContext& ctx,
                                                       const std::string& topic) = 0;
  // One offset per partition for the timestamp: kLatestOffset, kEarliestOffset, or milliseconds
  // since the epoch (the first offset whose record time is at or after it, -1 when none is).
  virtual Result<std::vector<PartitionOffset>> ListOffsets(
      const CallContext& ctx, const std::vector<TopicPartition>& partitions, int64_t timestamp) = 0;
  // Commits the offsets for the group from outside its membership; the answer names each
  // partition's outcome.
  virtual Result<std::vector<PartitionOffset>> AlterGroupOffsets(
      const CallContext& ctx, const std::string& group_id,
      const std::vector<PartitionOffset>& offsets) = 0;
  // The group's own error of the answer, none when the group was deleted.
  virtual Result<std::optional<Error>> DeleteGroup(const CallContext& ctx,
                                                   const std::string& group_id) = 0;
};

// Builds the client of one operation for a stored broker, or the store's "kafka cluster not
// found: %s".
class GroupClientFactory {
 public:
  virtual ~GroupClientFactory() = default;
  virtual Result<std::unique_ptr<GroupClient>> ForBroker(const CallContext& ctx,
                                                         std::string_view broker_name) const = 0;
};

}  // namespace vorn::kafka::groups
