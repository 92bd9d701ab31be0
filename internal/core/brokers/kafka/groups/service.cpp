#include "internal/core/brokers/kafka/groups/service.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "internal/core/brokers/kafka/groups/rules.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::kafka::groups {
namespace {

constexpr std::string_view kConsumerProtocol = "consumer";

Error PartitionError(const std::string& topic, int32_t partition, const Error& cause) {
  return Error::Wrap(fmt::format("partition {} of topic {}", partition, topic), cause);
}

Error PartitionError(const std::string& topic, int32_t partition, std::string_view why) {
  return Error(fmt::format("partition {} of topic {}: {}", partition, topic, why));
}

// The committed offsets (>= 0) of an answer; partitions with their own error are left out.
OffsetMap Committed(const std::vector<PartitionOffset>& answer) {
  OffsetMap out;
  for (const auto& p : answer) {
    if (!p.error && p.offset >= 0) out[{p.topic, p.partition}] = p.offset;
  }
  return out;
}

// The end offsets an answer gives; a partition with its own error or without an offset is unknown.
OffsetMap KnownOffsets(const std::vector<PartitionOffset>& answer) {
  OffsetMap out;
  for (const auto& p : answer) {
    if (!p.error && p.offset >= 0) out[{p.topic, p.partition}] = p.offset;
  }
  return out;
}

std::optional<models::KafkaConsumerGroupBroker> Coordinator(const GroupDescription& g) {
  if (!g.coordinator) return std::nullopt;
  models::KafkaConsumerGroupBroker b;
  b.id = g.coordinator->id;
  b.host = g.coordinator->host;
  b.port = g.coordinator->port;
  return b;
}

Result<GroupOffsets> FetchGroupOffsets(const CallContext& ctx, GroupClient& c,
                                       const std::string& group) {
  auto r = c.ListGroupOffsets(ctx, group, std::nullopt);
  if (!r) return FailWrap(fmt::format("failed to fetch offsets for group {}", group), r.error());
  if (r->error)
    return FailWrap(fmt::format("error fetching offsets for group {}", group), *r->error);
  return r;
}

// The offset of each asked partition in an answer, or the error naming the first partition the
// answer leaves unresolved.
Result<std::map<int32_t, int64_t>> Resolved(const std::string& topic,
                                            const std::vector<int32_t>& asked,
                                            const std::vector<PartitionOffset>& answer,
                                            bool allow_none) {
  std::map<int32_t, const PartitionOffset*> by_partition;
  for (const auto& p : answer) {
    if (p.topic == topic) by_partition[p.partition] = &p;
  }
  std::map<int32_t, int64_t> out;
  for (int32_t partition : asked) {
    auto it = by_partition.find(partition);
    if (it == by_partition.end()) {
      return Fail(PartitionError(topic, partition, "no offset in the answer"));
    }
    if (it->second->error) return Fail(PartitionError(topic, partition, *it->second->error));
    if (it->second->offset < 0 && !allow_none) {
      return Fail(PartitionError(topic, partition, "no offset in the answer"));
    }
    out[partition] = it->second->offset;
  }
  return out;
}

std::vector<TopicPartition> OfTopic(const std::string& topic, const std::vector<int32_t>& parts) {
  std::vector<TopicPartition> out;
  out.reserve(parts.size());
  for (int32_t p : parts) out.push_back({topic, p});
  return out;
}

}  // namespace

Result<std::vector<GroupDescription>> ConsumerGroupService::DescribeAllGroups(
    const CallContext& ctx, GroupClient& c, const std::string& search,
    const std::vector<std::string>& states) const {
  auto listed = c.ListGroups(ctx);
  if (!listed) return FailWrap("failed to list consumer groups", listed.error());
  const std::string needle = text::AsciiLower(search);
  std::vector<std::string> ids;
  for (const auto& g : *listed) {
    if (!g.protocol_type.empty() && !text::EqualFold(g.protocol_type, kConsumerProtocol)) {
      logger_.Debug("skipping non-consumer group from consumer groups response",
                    {log::F("group", g.group_id), log::F("protocolType", g.protocol_type)});
      continue;
    }
    if (!needle.empty() && text::AsciiLower(g.group_id).find(needle) == std::string::npos) continue;
    ids.push_back(g.group_id);
  }
  if (ids.empty()) return std::vector<GroupDescription>{};
  return DescribeWithFallback(ctx, c, ids, states);
}

Result<std::vector<GroupDescription>> ConsumerGroupService::DescribeWithFallback(
    const CallContext& ctx, GroupClient& c, const std::vector<std::string>& ids,
    const std::vector<std::string>& states) const {
  auto batch = c.DescribeGroups(ctx, ids);
  if (batch) {
    std::vector<GroupDescription> out;
    for (auto& g : *batch) {
      if (!g.error && MatchesStateFilter(g.state, states)) out.push_back(std::move(g));
    }
    return out;
  }
  logger_.Warn("failed to describe consumer groups in batch, falling back to per-group describe",
               {log::F("groupCount", static_cast<int64_t>(ids.size())), log::Err(batch.error())});

  struct Slot {
    std::optional<GroupDescription> described;
    bool skipped = false;
  };
  std::vector<Slot> slots(ids.size());
  RunBounded(ctx, ids.size(), kMaxInFlight, [&](size_t i) {
    auto one = c.DescribeGroups(ctx, {ids[i]});
    if (!one) {
      slots[i].skipped = true;
      logger_.Warn("failed to describe consumer group, skipping it",
                   {log::F("group", ids[i]), log::Err(one.error())});
    } else if (one->empty()) {
      slots[i].skipped = true;
      logger_.Warn("describe consumer group returned no data, skipping it",
                   {log::F("group", ids[i])});
    } else if (one->front().error) {
      slots[i].skipped = true;
      logger_.Warn("describe consumer group returned group-level error, skipping it",
                   {log::F("group", ids[i]), log::Err(*one->front().error)});
    } else {
      slots[i].described = std::move(one->front());
    }
  });
  int64_t skipped = 0, described = 0;
  std::vector<GroupDescription> out;
  for (auto& s : slots) {
    if (s.skipped) ++skipped;
    if (!s.described) continue;
    ++described;
    if (MatchesStateFilter(s.described->state, states)) out.push_back(std::move(*s.described));
  }
  if (described == 0) {
    return Fail(Error::WrapWith(
        batch.error(),
        fmt::format("failed to describe consumer groups: batch describe failed ({}), "
                    "per-group fallback also failed",
                    batch.error().Text())));
  }
  if (skipped > 0) {
    logger_.Warn("skipped consumer groups after per-group describe fallback",
                 {log::F("skippedGroups", skipped), log::F("describedGroups", described)});
  }
  return out;
}

Result<std::vector<models::KafkaConsumerGroup>> ConsumerGroupService::BuildConsumerGroups(
    const CallContext& ctx, GroupClient& c, const std::vector<GroupDescription>& groups) const {
  // A group whose offsets could not be read has an unknown lag.
  std::vector<std::optional<OffsetMap>> committed(groups.size());
  RunBounded(ctx, groups.size(), kMaxInFlight, [&](size_t i) {
    auto r = FetchGroupOffsets(ctx, c, groups[i].group_id);
    if (!r) {
      logger_.Warn("failed to fetch offsets",
                   {log::F("group", groups[i].group_id), log::Err(r.error())});
      return;
    }
    committed[i] = Committed(r->partitions);
  });
  if (ctx.Stopped()) return Fail("consumer group listing cancelled");

  std::set<TopicPartition> all;
  for (const auto& m : committed) {
    if (m)
      for (const auto& [tp, _] : *m) all.insert(tp);
  }
  OffsetMap ends;
  bool ends_known = true;
  if (!all.empty()) {
    auto r = c.ListOffsets(ctx, {all.begin(), all.end()}, kLatestOffset);
    if (r) {
      ends = KnownOffsets(*r);
    } else {
      ends_known = false;
      logger_.Warn("failed to fetch end offsets for consumer groups", {log::Err(r.error())});
    }
  }

  std::vector<models::KafkaConsumerGroup> out;
  out.reserve(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    const auto& g = groups[i];
    models::KafkaConsumerGroup rec;
    rec.group_id = g.group_id;
    rec.state = MapGroupState(g.state);
    rec.members = static_cast<int64_t>(g.members.size());
    std::set<std::string> topics;
    if (committed[i]) {
      for (const auto& [tp, _] : *committed[i]) topics.insert(tp.topic);
      if (ends_known) rec.messages_behind = Lag(*committed[i], ends);
    }
    for (const auto& m : g.members) {
      for (const auto& t : m.assignment) topics.insert(t.topic);
    }
    rec.topics = static_cast<int64_t>(topics.size());
    rec.simple = false;
    rec.coordinator = Coordinator(g);
    out.push_back(std::move(rec));
  }
  return out;
}

Result<models::KafkaConsumerGroupsPageResponse> ConsumerGroupService::GetConsumerGroupsPage(
    const CallContext& ctx, std::string_view broker, const PageQuery& query) const {
  VORN_ASSIGN_OR_RETURN(auto client, clients_->ForBroker(ctx, broker));
  VORN_ASSIGN_OR_RETURN(auto groups, DescribeAllGroups(ctx, *client, query.search, query.states));
  SortDescriptions(groups, query.order_by, query.sort_order);
  PageCut cut = CutPage(groups.size(), query.page, query.per_page);
  std::vector<GroupDescription> page(std::make_move_iterator(groups.begin() + cut.begin),
                                     std::make_move_iterator(groups.begin() + cut.end));
  models::KafkaConsumerGroupsPageResponse out;
  VORN_ASSIGN_OR_RETURN(out.consumer_groups, BuildConsumerGroups(ctx, *client, page));
  out.page_count = cut.page_count;
  return out;
}

Result<models::KafkaConsumerGroupDetails> ConsumerGroupService::GetConsumerGroupDetail(
    const CallContext& ctx, std::string_view broker, const std::string& group_id) const {
  VORN_ASSIGN_OR_RETURN(auto client, clients_->ForBroker(ctx, broker));
  auto described = client->DescribeGroups(ctx, {group_id});
  if (!described) {
    return FailWrap(fmt::format("failed to describe group {}", group_id), described.error());
  }
  if (described->empty()) return Failf("consumer group {} not found", group_id);
  const GroupDescription& g = described->front();
  if (g.error) return FailWrap(fmt::format("error describing group {}", group_id), *g.error);

  VORN_ASSIGN_OR_RETURN(auto offsets, FetchGroupOffsets(ctx, *client, group_id));
  OffsetMap committed = Committed(offsets.partitions);
  std::set<TopicPartition> pairs;
  for (const auto& [tp, _] : committed) pairs.insert(tp);
  for (const auto& m : g.members) {
    for (const auto& t : m.assignment) {
      for (int32_t p : t.partitions) pairs.insert({t.topic, p});
    }
  }
  OffsetMap ends;
  bool ends_known = true;
  if (!pairs.empty()) {
    auto r = client->ListOffsets(ctx, {pairs.begin(), pairs.end()}, kLatestOffset);
    if (r) {
      ends = KnownOffsets(*r);
    } else {
      ends_known = false;
      logger_.Warn("failed to fetch end offsets", {log::Err(r.error())});
    }
  }

  std::map<TopicPartition, models::KafkaConsumerGroupTopicPartition> lines;
  auto line = [&](const TopicPartition& tp) -> models::KafkaConsumerGroupTopicPartition& {
    auto& l = lines[tp];
    l.topic = tp.topic;
    l.partition = tp.partition;
    return l;
  };
  for (const auto& [tp, offset] : committed) {
    auto& l = line(tp);
    l.current_offset = offset;
    if (auto e = ends.find(tp); e != ends.end()) {
      l.end_offset = e->second;
      l.messages_behind = e->second - offset;
    }
  }
  for (const auto& m : g.members) {
    for (const auto& t : m.assignment) {
      for (int32_t p : t.partitions) {
        auto& l = line({t.topic, p});
        l.host = m.client_host;
        l.consumer_id = m.member_id;
      }
    }
  }

  models::KafkaConsumerGroupDetails out;
  out.group_id = group_id;
  out.state = MapGroupState(g.state);
  out.members = static_cast<int64_t>(g.members.size());
  std::set<std::string> topics;
  std::vector<models::KafkaConsumerGroupTopicPartition> sorted;
  sorted.reserve(lines.size());
  for (auto& [tp, l] : lines) {  // the map's order: topic byte by byte, then partition
    topics.insert(tp.topic);
    sorted.push_back(std::move(l));
  }
  out.partitions = std::move(sorted);
  if (ends_known) out.messages_behind = Lag(committed, ends);
  out.topics = static_cast<int64_t>(topics.size());
  out.simple = false;
  out.coordinator = Coordinator(g);
  return out;
}

Result<std::vector<models::KafkaConsumerGroup>> ConsumerGroupService::GetConsumerGroupsForTopic(
    const CallContext& ctx, std::string_view broker, const std::string& topic) const {
  VORN_ASSIGN_OR_RETURN(auto client, clients_->ForBroker(ctx, broker));
  VORN_ASSIGN_OR_RETURN(auto groups, DescribeAllGroups(ctx, *client, "", {}));

  auto end_error = [&](const Error& e) {
    return FailWrap(fmt::format("failed to list end offsets for topic {}", topic), e);
  };
  auto partitions = client->TopicPartitions(ctx, topic);
  if (!partitions) return end_error(partitions.error());
  OffsetMap ends;
  if (!partitions->empty()) {
    auto r = client->ListOffsets(ctx, OfTopic(topic, *partitions), kLatestOffset);
    if (!r) return end_error(r.error());
    ends = KnownOffsets(*r);
  }

  std::vector<models::KafkaConsumerGroup> out;
  for (const auto& g : groups) {
    OffsetMap committed;
    if (!partitions->empty()) {
      auto r = client->ListGroupOffsets(ctx, g.group_id, OfTopic(topic, *partitions));
      if (!r) {
        logger_.Warn("failed to fetch offsets for group",
                     {log::F("group", g.group_id), log::Err(r.error())});
        continue;
      }
      for (auto& [tp, offset] : Committed(r->partitions)) {
        if (tp.topic == topic) committed[tp] = offset;
      }
    }
    bool assigned = std::any_of(g.members.begin(), g.members.end(), [&](const GroupMember& m) {
      return std::any_of(m.assignment.begin(), m.assignment.end(),
                         [&](const MemberTopic& t) { return t.topic == topic; });
    });
    if (committed.empty() && !assigned) continue;
    models::KafkaConsumerGroup rec;
    rec.group_id = g.group_id;
    rec.state = MapGroupState(g.state);
    rec.members = static_cast<int64_t>(g.members.size());
    rec.topics = 1;
    rec.messages_behind = Lag(committed, ends);
    rec.simple = false;
    rec.coordinator = Coordinator(g);
    out.push_back(std::move(rec));
  }
  return out;
}

Result<std::vector<PartitionOffset>> ConsumerGroupService::ResolveTargets(
    const CallContext& ctx, GroupClient& c,
    const models::KafkaConsumerGroupOffsetsReset& reset) const {
  const std::string& topic = reset.topic;
  const std::string& type = reset.reset_type.str();

  // A topic the cluster lacks is refused whatever the reset names, before anything is read.
  auto known = c.TopicPartitions(ctx, topic);
  if (!known)
    return FailWrap(fmt::format("failed to get metadata for topic {}", topic), known.error());
  if (known->empty()) return Failf("topic {} not found", topic);
  // A partition the topic has, or the refusal naming both.
  auto partition = [&](int64_t p) -> Result<int32_t> {
    if (std::find(known->begin(), known->end(), p) == known->end()) {
      return Fail(Error::WrapWith(kErrBadReset, fmt::format("topic {} has no partition {}", topic, p)));
    }
    return static_cast<int32_t>(p);
  };
  auto select = [&]() -> Result<std::vector<int32_t>> {
    std::vector<int32_t> out;
    if (reset.partitions && !reset.partitions->empty()) {
      for (int64_t p : *reset.partitions) {
        VORN_ASSIGN_OR_RETURN(int32_t n, partition(p));
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
      }
      return out;
    }
    return *known;
  };
  auto list = [&](const std::vector<int32_t>& parts,
                  int64_t ts) -> Result<std::vector<PartitionOffset>> {
    if (parts.empty()) return std::vector<PartitionOffset>{};
    return c.ListOffsets(ctx, OfTopic(topic, parts), ts);
  };
  auto targets_of = [&](const std::map<int32_t, int64_t>& m, const std::vector<int32_t>& order) {
    std::vector<PartitionOffset> out;
    for (int32_t p : order) out.push_back({topic, p, m.at(p), std::nullopt});
    return out;
  };

  if (type == "EARLIEST" || type == "LATEST") {
    VORN_ASSIGN_OR_RETURN(auto parts, select());
    VORN_ASSIGN_OR_RETURN(auto answer,
                          list(parts, type == "EARLIEST" ? kEarliestOffset : kLatestOffset));
    VORN_ASSIGN_OR_RETURN(auto offsets, Resolved(topic, parts, answer, false));
    return targets_of(offsets, parts);
  }
  if (type == "TIMESTAMP") {
    VORN_ASSIGN_OR_RETURN(auto parts, select());
    VORN_ASSIGN_OR_RETURN(auto at, list(parts, *reset.reset_to_timestamp));
    VORN_ASSIGN_OR_RETURN(auto latest, list(parts, kLatestOffset));
    VORN_ASSIGN_OR_RETURN(auto at_offsets, Resolved(topic, parts, at, true));
    VORN_ASSIGN_OR_RETURN(auto latest_offsets, Resolved(topic, parts, latest, false));
    for (auto& [p, offset] : at_offsets) {
      if (offset < 0) offset = latest_offsets.at(p);
    }
    return targets_of(at_offsets, parts);
  }
  // OFFSET
  std::vector<int32_t> parts;
  for (const auto& e : *reset.partitions_offsets) {
    VORN_ASSIGN_OR_RETURN(int32_t n, partition(e.partition));
    if (std::find(parts.begin(), parts.end(), n) == parts.end()) parts.push_back(n);
  }
  VORN_ASSIGN_OR_RETURN(auto earliest_answer, list(parts, kEarliestOffset));
  VORN_ASSIGN_OR_RETURN(auto latest_answer, list(parts, kLatestOffset));
  VORN_ASSIGN_OR_RETURN(auto earliest, Resolved(topic, parts, earliest_answer, false));
  VORN_ASSIGN_OR_RETURN(auto latest, Resolved(topic, parts, latest_answer, false));
  std::map<int32_t, int64_t> chosen;
  for (const auto& e : *reset.partitions_offsets) {
    const auto p = static_cast<int32_t>(e.partition);
    int64_t wanted = e.offset.value_or(0);
    int64_t target = wanted;
    if (wanted < earliest.at(p)) {
      target = earliest.at(p);
      logger_.Warn("offset below earliest, resetting to earliest",
                   {log::F("partition", p), log::F("offset", wanted), log::F("earliest", target)});
    } else if (wanted > latest.at(p)) {
      target = latest.at(p);
      logger_.Warn("offset above latest, resetting to latest",
                   {log::F("partition", p), log::F("offset", wanted), log::F("latest", target)});
    }
    chosen[p] = target;
  }
  return targets_of(chosen, parts);
}

Status ConsumerGroupService::ResetOffsets(
    const CallContext& ctx, std::string_view broker, const std::string& group_id,
    const models::KafkaConsumerGroupOffsetsReset& reset) const {
  VORN_ASSIGN_OR_RETURN(auto client, clients_->ForBroker(ctx, broker));

  // Only a group without active members may be reset.
  auto listed = client->ListGroups(ctx);
  if (!listed) return FailWrap("failed to list consumer groups", listed.error());
  if (std::none_of(listed->begin(), listed->end(),
                   [&](const GroupListing& g) { return g.group_id == group_id; })) {
    return Failf("consumer group {} not found", group_id);
  }
  auto described = client->DescribeGroups(ctx, {group_id});
  if (!described) {
    return FailWrap(fmt::format("failed to describe group {}", group_id), described.error());
  }
  if (described->empty()) return Failf("consumer group {} not found", group_id);
  const std::string& state = described->front().state;
  std::string normalised = state;
  std::replace(normalised.begin(), normalised.end(), ' ', '_');
  normalised = text::AsciiUpper(normalised);
  if (normalised != "DEAD" && normalised != "EMPTY") {
    return Failf("group's offsets can be reset only if group is inactive, but group is in {} state",
                 state);
  }

  const std::string& type = reset.reset_type.str();
  if (type == "TIMESTAMP" && !reset.reset_to_timestamp) {
    return Fail("resetToTimestamp is required when TIMESTAMP reset type used");
  }
  if (type == "OFFSET" && (!reset.partitions_offsets || reset.partitions_offsets->empty())) {
    return Fail("partitionsOffsets is required when OFFSET reset type used");
  }
  if (type != "EARLIEST" && type != "LATEST" && type != "TIMESTAMP" && type != "OFFSET") {
    return Failf("unknown resetType: {}", type);
  }
  auto targets = ResolveTargets(ctx, *client, reset);
  if (!targets) return FailWrap("failed to resolve target offsets", targets.error());

  auto commit_error = [&](const Error& e) {
    return FailWrap(fmt::format("failed to commit offsets for group {}", group_id), e);
  };
  auto answer = client->AlterGroupOffsets(ctx, group_id, *targets);
  if (!answer) return commit_error(answer.error());
  for (const auto& t : *targets) {
    auto it = std::find_if(answer->begin(), answer->end(), [&](const PartitionOffset& p) {
      return p.topic == t.topic && p.partition == t.partition;
    });
    if (it == answer->end()) {
      return commit_error(PartitionError(t.topic, t.partition, "no outcome in the answer"));
    }
    if (it->error) return commit_error(PartitionError(t.topic, t.partition, *it->error));
  }
  return {};
}

Status ConsumerGroupService::DeleteConsumerGroup(const CallContext& ctx, std::string_view broker,
                                                 const std::string& group_id) const {
  VORN_ASSIGN_OR_RETURN(auto client, clients_->ForBroker(ctx, broker));
  auto r = client->DeleteGroup(ctx, group_id);
  if (!r) return FailWrap(fmt::format("failed to delete consumer group {}", group_id), r.error());
  if (*r) return FailWrap(fmt::format("failed to delete group {}", group_id), **r);
  return {};
}

}  // namespace vorn::kafka::groups
