#include "internal/core/brokers/kafka/groups/rdkafka_group_client.hpp"

#include <librdkafka/rdkafka.h>

#include <map>
#include <mutex>
#include <set>

#include "internal/core/brokers/kafka/client/handle_cache.hpp"
#include "internal/core/brokers/kafka/client/rdkafka_call.hpp"
#include "internal/core/brokers/kafka/service/broker_service.hpp"

namespace vorn::kafka::groups {
namespace {

using client::AdminCall;
using client::AdminLease;
using client::CallError;
using client::CallLimit;
using client::ToKafkaError;

struct ListDeleter {
  void operator()(rd_kafka_topic_partition_list_t* l) const {
    rd_kafka_topic_partition_list_destroy(l);
  }
};
using PartitionList = std::unique_ptr<rd_kafka_topic_partition_list_t, ListDeleter>;

Error KafkaErrorOf(const client::KafkaError& e) { return Error(e.Text()); }

std::optional<Error> ErrorOf(const rd_kafka_error_t* e) {
  if (e == nullptr || rd_kafka_error_code(e) == RD_KAFKA_RESP_ERR_NO_ERROR) return std::nullopt;
  return KafkaErrorOf(ToKafkaError(e));
}

std::optional<Error> ErrorOf(rd_kafka_resp_err_t e) {
  if (e == RD_KAFKA_RESP_ERR_NO_ERROR) return std::nullopt;
  return KafkaErrorOf(ToKafkaError(e));
}

// An error code the cluster answered ("[%d] ..." with a positive code), as opposed to the
// client's own failures (time-outs, no connection: negative codes or no code).
bool IsBrokerError(const Error& e) {
  const std::string& t = e.Text();
  if (t.size() < 3 || t[0] != '[' || t[1] < '1' || t[1] > '9') return false;
  size_t end = t.find(']');
  return end != std::string::npos && t.find_first_not_of("0123456789", 1) == end;
}

std::vector<PartitionOffset> Partitions(const rd_kafka_topic_partition_list_t* list,
                                        const std::optional<Error>& group_error) {
  std::vector<PartitionOffset> out;
  if (list == nullptr) return out;
  for (int i = 0; i < list->cnt; ++i) {
    const rd_kafka_topic_partition_t& p = list->elems[i];
    PartitionOffset o{p.topic, p.partition, p.offset, ErrorOf(p.err)};
    if (!o.error && group_error) o.error = group_error;
    out.push_back(std::move(o));
  }
  return out;
}

PartitionList ToList(const std::vector<TopicPartition>& parts) {
  PartitionList list(rd_kafka_topic_partition_list_new(static_cast<int>(parts.size())));
  for (const auto& tp : parts) {
    rd_kafka_topic_partition_list_add(list.get(), tp.topic.c_str(), tp.partition);
  }
  return list;
}

class RdKafkaGroupClient : public GroupClient {
 public:
  RdKafkaGroupClient(std::unique_ptr<client::KafkaClient> kafka, AdminLease admin,
                     std::chrono::milliseconds timeout)
      : kafka_(std::move(kafka)), admin_(std::move(admin)), timeout_(timeout) {}

  Result<std::vector<GroupListing>> ListGroups(const CallContext& ctx) override {
    CallLimit limit = Limit(ctx);
    AdminCall call(admin_.get());
    rd_kafka_ListConsumerGroups(
        admin_.get(), call.Options(RD_KAFKA_ADMIN_OP_LISTCONSUMERGROUPS, limit), call.queue());
    auto ev = call.Wait(limit);
    if (!ev) return Fail(CallError(admin_, ev.error()));
    const auto* res = rd_kafka_event_ListConsumerGroups_result(ev->get());
    size_t n_err = 0;
    const rd_kafka_error_t** errors = rd_kafka_ListConsumerGroups_result_errors(res, &n_err);
    for (size_t i = 0; i < n_err; ++i) {
      if (auto e = ErrorOf(errors[i])) return Fail(*e);
    }
    size_t n = 0;
    const rd_kafka_ConsumerGroupListing_t** valid =
        rd_kafka_ListConsumerGroups_result_valid(res, &n);
    std::vector<GroupListing> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      // The client lists only groups of the consumer protocol and those without a protocol.
      out.push_back({rd_kafka_ConsumerGroupListing_group_id(valid[i]),
                     rd_kafka_ConsumerGroupListing_is_simple_consumer_group(valid[i]) != 0
                         ? ""
                         : "consumer"});
    }
    return out;
  }

  Result<std::vector<GroupDescription>> DescribeGroups(
      const CallContext& ctx, const std::vector<std::string>& ids) override {
    if (ids.empty()) return std::vector<GroupDescription>{};
    CallLimit limit = Limit(ctx);
    AdminCall call(admin_.get());
    std::vector<const char*> names;
    names.reserve(ids.size());
    for (const auto& id : ids) names.push_back(id.c_str());
    rd_kafka_DescribeConsumerGroups(admin_.get(), names.data(), names.size(),
                                    call.Options(RD_KAFKA_ADMIN_OP_DESCRIBECONSUMERGROUPS, limit),
                                    call.queue());
    auto ev = call.Wait(limit);
    if (!ev) return Fail(CallError(admin_, ev.error()));
    size_t n = 0;
    const rd_kafka_ConsumerGroupDescription_t** groups =
        rd_kafka_DescribeConsumerGroups_result_groups(
            rd_kafka_event_DescribeConsumerGroups_result(ev->get()), &n);
    std::vector<GroupDescription> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(Describe(groups[i]));
    return out;
  }

  Result<GroupOffsets> ListGroupOffsets(
      const CallContext& ctx, const std::string& group_id,
      const std::optional<std::vector<TopicPartition>>& partitions) override {
    CallLimit limit = Limit(ctx);
    std::vector<TopicPartition> asked;
    if (partitions) {
      asked = *partitions;
    } else {
      // This client sends an empty topic list, which the cluster answers with nothing, unless
      // the partitions are named: name every partition of the cluster.
      VORN_ASSIGN_OR_RETURN(asked, AllPartitions(limit));
    }
    if (asked.empty()) return GroupOffsets{};
    PartitionList list = ToList(asked);
    rd_kafka_ListConsumerGroupOffsets_t* req =
        rd_kafka_ListConsumerGroupOffsets_new(group_id.c_str(), list.get());
    AdminCall call(admin_.get());
    rd_kafka_ListConsumerGroupOffsets(
        admin_.get(), &req, 1, call.Options(RD_KAFKA_ADMIN_OP_LISTCONSUMERGROUPOFFSETS, limit),
        call.queue());
    rd_kafka_ListConsumerGroupOffsets_destroy(req);
    auto ev = call.Wait(limit);
    if (!ev) return Fail(CallError(admin_, ev.error()));
    size_t n = 0;
    const rd_kafka_group_result_t** groups = rd_kafka_ListConsumerGroupOffsets_result_groups(
        rd_kafka_event_ListConsumerGroupOffsets_result(ev->get()), &n);
    if (n == 0) return Fail("no answer for the group");
    GroupOffsets out;
    out.error = ErrorOf(rd_kafka_group_result_error(groups[0]));
    out.partitions = Partitions(rd_kafka_group_result_partitions(groups[0]), std::nullopt);
    return out;
  }

  Result<std::vector<int32_t>> TopicPartitions(const CallContext& ctx,
                                               const std::string& topic) override {
    auto md = kafka_->Metadata(Limit(ctx), {topic});
    if (!md) return Fail(md.error());
    std::vector<int32_t> out;
    for (const auto& t : md->topics) {
      if (t.name != topic) continue;
      for (const auto& p : t.partitions) out.push_back(p.id);
    }
    return out;
  }

  Result<std::vector<PartitionOffset>> ListOffsets(const CallContext& ctx,
                                                   const std::vector<TopicPartition>& parts,
                                                   int64_t timestamp) override {
    auto r = Offsets(ctx, parts, timestamp);
    if (r || parts.size() < 2 || !IsBrokerError(r.error())) return r;
    // The client answers a partition's refusal as the failure of the whole request: ask each
    // partition on its own, so that each carries its own outcome.
    std::vector<PartitionOffset> out;
    out.reserve(parts.size());
    for (const auto& tp : parts) {
      auto one = Offsets(ctx, {tp}, timestamp);
      if (one && one->size() == 1) {
        out.push_back(std::move(one->front()));
      } else {
        if (ctx.Stopped()) return Fail(client::kErrCanceled);
        out.push_back(
            {tp.topic, tp.partition, -1, one ? Error("no offset in the answer") : one.error()});
      }
    }
    return out;
  }

  Result<std::vector<PartitionOffset>> AlterGroupOffsets(
      const CallContext& ctx, const std::string& group_id,
      const std::vector<PartitionOffset>& offsets) override {
    CallLimit limit = Limit(ctx);
    PartitionList list(rd_kafka_topic_partition_list_new(static_cast<int>(offsets.size())));
    for (const auto& o : offsets) {
      rd_kafka_topic_partition_list_add(list.get(), o.topic.c_str(), o.partition)->offset =
          o.offset;
    }
    rd_kafka_AlterConsumerGroupOffsets_t* req =
        rd_kafka_AlterConsumerGroupOffsets_new(group_id.c_str(), list.get());
    AdminCall call(admin_.get());
    rd_kafka_AlterConsumerGroupOffsets(
        admin_.get(), &req, 1, call.Options(RD_KAFKA_ADMIN_OP_ALTERCONSUMERGROUPOFFSETS, limit),
        call.queue());
    rd_kafka_AlterConsumerGroupOffsets_destroy(req);
    auto ev = call.Wait(limit);
    if (!ev) return Fail(CallError(admin_, ev.error()));
    size_t n = 0;
    const rd_kafka_group_result_t** groups = rd_kafka_AlterConsumerGroupOffsets_result_groups(
        rd_kafka_event_AlterConsumerGroupOffsets_result(ev->get()), &n);
    if (n == 0) return Fail("no answer for the group");
    // A group-level refusal is every partition's refusal.
    return Partitions(rd_kafka_group_result_partitions(groups[0]),
                      ErrorOf(rd_kafka_group_result_error(groups[0])));
  }

  Result<std::optional<Error>> DeleteGroup(const CallContext& ctx,
                                           const std::string& group_id) override {
    CallLimit limit = Limit(ctx);
    rd_kafka_DeleteGroup_t* del = rd_kafka_DeleteGroup_new(group_id.c_str());
    AdminCall call(admin_.get());
    rd_kafka_DeleteGroups(admin_.get(), &del, 1,
                          call.Options(RD_KAFKA_ADMIN_OP_DELETEGROUPS, limit), call.queue());
    rd_kafka_DeleteGroup_destroy(del);
    auto ev = call.Wait(limit);
    if (!ev) return Fail(CallError(admin_, ev.error()));
    size_t n = 0;
    const rd_kafka_group_result_t** groups =
        rd_kafka_DeleteGroups_result_groups(rd_kafka_event_DeleteGroups_result(ev->get()), &n);
    for (size_t i = 0; i < n; ++i) {
      if (group_id == rd_kafka_group_result_name(groups[i])) {
        return ErrorOf(rd_kafka_group_result_error(groups[i]));
      }
    }
    return Fail("no answer for the group");
  }

 private:
  Result<std::vector<PartitionOffset>> Offsets(const CallContext& ctx,
                                               const std::vector<TopicPartition>& parts,
                                               int64_t timestamp) {
    std::vector<client::TimeQuery> queries;
    queries.reserve(parts.size());
    for (const auto& tp : parts) queries.push_back({{tp.topic, tp.partition}, timestamp});
    auto r = kafka_->OffsetsForTimes(Limit(ctx), queries);
    if (!r) return Fail(r.error());
    std::vector<PartitionOffset> out;
    out.reserve(r->size());
    for (const auto& o : *r) {
      PartitionOffset p{o.tp.topic, o.tp.partition, o.offset, std::nullopt};
      if (!o.error.ok()) p.error = KafkaErrorOf(o.error);
      out.push_back(std::move(p));
    }
    return out;
  }

  // Every partition of the cluster, asked once per client (one operation) and shared by its
  // concurrent calls.
  Result<std::vector<TopicPartition>> AllPartitions(const CallLimit& limit) {
    std::lock_guard lk(all_mu_);
    if (all_partitions_) return *all_partitions_;
    auto md = kafka_->Metadata(limit, {});
    if (!md) return Fail(md.error());
    std::vector<TopicPartition> out;
    for (const auto& t : md->topics) {
      for (const auto& p : t.partitions) out.push_back({t.name, p.id});
    }
    all_partitions_ = out;
    return out;
  }

  CallLimit Limit(const CallContext& ctx) const { return CallLimit{ctx.StopToken(), timeout_}; }

  static GroupDescription Describe(const rd_kafka_ConsumerGroupDescription_t* g) {
    GroupDescription d;
    d.group_id = rd_kafka_ConsumerGroupDescription_group_id(g);
    d.error = ErrorOf(rd_kafka_ConsumerGroupDescription_error(g));
    d.state = rd_kafka_consumer_group_state_name(rd_kafka_ConsumerGroupDescription_state(g));
    if (const rd_kafka_Node_t* node = rd_kafka_ConsumerGroupDescription_coordinator(g)) {
      d.coordinator = GroupNode{rd_kafka_Node_id(node), rd_kafka_Node_host(node),
                                static_cast<int32_t>(rd_kafka_Node_port(node))};
    }
    const size_t members = rd_kafka_ConsumerGroupDescription_member_count(g);
    for (size_t i = 0; i < members; ++i) {
      const rd_kafka_MemberDescription_t* m = rd_kafka_ConsumerGroupDescription_member(g, i);
      GroupMember member;
      member.member_id = rd_kafka_MemberDescription_consumer_id(m);
      member.client_id = rd_kafka_MemberDescription_client_id(m);
      member.client_host = rd_kafka_MemberDescription_host(m);
      const rd_kafka_MemberAssignment_t* a = rd_kafka_MemberDescription_assignment(m);
      const rd_kafka_topic_partition_list_t* parts =
          a != nullptr ? rd_kafka_MemberAssignment_partitions(a) : nullptr;
      std::map<std::string, std::vector<int32_t>> topics;
      std::vector<std::string> order;
      for (int k = 0; parts != nullptr && k < parts->cnt; ++k) {
        auto [it, fresh] = topics.try_emplace(parts->elems[k].topic);
        if (fresh) order.push_back(it->first);
        it->second.push_back(parts->elems[k].partition);
      }
      for (const auto& t : order) member.assignment.push_back({t, topics[t]});
      d.members.push_back(std::move(member));
    }
    return d;
  }

  std::unique_ptr<client::KafkaClient> kafka_;
  AdminLease admin_;
  std::chrono::milliseconds timeout_;
  std::mutex all_mu_;
  std::optional<std::vector<TopicPartition>> all_partitions_;
};

class RdKafkaGroupClients : public GroupClientFactory {
 public:
  RdKafkaGroupClients(std::shared_ptr<const BrokerService> brokers,
                      std::chrono::milliseconds timeout)
      : brokers_(std::move(brokers)), timeout_(timeout) {}

  Result<std::unique_ptr<GroupClient>> ForBroker(const CallContext& ctx,
                                                 std::string_view name) const override {
    VORN_ASSIGN_OR_RETURN(auto broker, brokers_->GetBroker(name));
    VORN_ASSIGN_OR_RETURN(auto kafka, brokers_->CreateKafkaClient(*broker));
    VORN_ASSIGN_OR_RETURN(auto settings, brokers_->Settings(*broker));
    VORN_ASSIGN_OR_RETURN(AdminLease admin,
                          brokers_->Cache()->LeaseAdmin(CallLimit{ctx.StopToken(), timeout_},
                                                        broker->name, settings));
    return std::unique_ptr<GroupClient>(
        std::make_unique<RdKafkaGroupClient>(std::move(kafka), std::move(admin), timeout_));
  }

 private:
  std::shared_ptr<const BrokerService> brokers_;
  std::chrono::milliseconds timeout_;
};

}  // namespace

std::shared_ptr<GroupClientFactory> NewRdKafkaGroupClients(
    std::shared_ptr<const BrokerService> brokers, std::chrono::milliseconds timeout) {
  return std::make_shared<RdKafkaGroupClients>(std::move(brokers), timeout);
}

}  // namespace vorn::kafka::groups
