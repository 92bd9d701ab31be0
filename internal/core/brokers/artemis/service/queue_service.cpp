#include "internal/core/brokers/artemis/service/queue_service.hpp"

#include <algorithm>

#include "internal/core/service/favorite/service.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::artemis {
namespace {

struct Lookup {
  std::vector<std::string> attrs;
  std::string getter;
};
const Lookup kMessageCount{{"MessageCount", "messageCount"}, "getMessageCount"};
const Lookup kPersistentSize{{"PersistentSize", "persistentSize"}, "getPersistentSize"};
const Lookup kConsumerCount{{"ConsumerCount", "consumerCount"}, "getConsumerCount"};
const Lookup kRoutingType{{"RoutingType", "routingType"}, "getRoutingType"};
const Lookup kDurable{{"Durable", "durable"}, "isDurable"};
const Lookup kEnabled{{"Enabled", "enabled"}, "isEnabled"};
const Lookup kPaused{{"Paused", "paused"}, "isPaused"};
const Lookup kUser{{"User", "user"}, "getUser"};
const Lookup kFirstMessageAge{{"FirstMessageAge", "firstMessageAge"}, "getFirstMessageAge"};
const Lookup kExclusive{{"Exclusive", "exclusive"}, "isExclusive"};
const Lookup kRingSize{{"RingSize", "ringSize"}, "getRingSize"};
const Lookup kID{{"ID", "Id", "id"}, "getID"};

std::optional<models::RoutingType> RoutingTypeOf(const json::Value* v) {
  std::string t = text::ToUpper(ValueText(v));
  if (t.empty()) return std::nullopt;
  return models::RoutingType(t);
}

Result<std::optional<QueueConfig>> ReadConfig(const json::Value& v) {
  VORN_ASSIGN_OR_RETURN(auto parsed, ParseJSONString(&v));
  if (!parsed || parsed->is_null()) return std::optional<QueueConfig>();
  if (!parsed->is_object()) {
    return Failf("json: cannot unmarshal {} into Go value of type map[string]string",
                 json::KindName(parsed->kind()));
  }
  QueueConfig out;
  for (const auto& m : parsed->object()) {
    if (m.value.is_null()) {
      out[m.key] = "";
    } else if (m.value.is_string()) {
      out[m.key] = m.value.text();
    } else {
      return Failf("json: cannot unmarshal {} into Go value of type string",
                   json::KindName(m.value.kind()));
    }
  }
  return std::optional<QueueConfig>(std::move(out));
}

}  // namespace

Result<json::Value> QueueService::GetQueueValue(Stop stop, const ArtemisBroker& b,
                                                std::string_view address, std::string_view queue,
                                                const std::vector<std::string>& attrs,
                                                std::string_view getter) const {
  for (const auto& a : attrs) {
    auto v = brokers_->ReadQueueAttribute(stop, b, address, queue, a);
    if (v) return v->value_or(json::Value());
  }
  auto g = brokers_->ExecQueue(stop, b, address, queue, getter, {});
  if (g) return std::move(*g);
  if (attrs.empty()) return Fail(g.error());
  std::string list;
  for (const auto& a : attrs) list += (list.empty() ? "" : " ") + a;
  return FailWrap(fmt::format("queue management lookup failed for {}/{} using attrs [{}] and op {}",
                              address, queue, list, getter),
                  g.error());
}

std::optional<int64_t> QueueService::GetQueueID(Stop stop, const ArtemisBroker& b,
                                                std::string_view address,
                                                std::string_view queue) const {
  auto v = GetQueueValue(stop, b, address, queue, kID.attrs, kID.getter);
  if (!v) {
    if (brokers_->Logger()) {
      brokers_->Logger()->Warn("failed to resolve artemis queue id",
                               {log::F("broker", b.name), log::F("address", std::string(address)),
                                log::F("queue", std::string(queue)), log::Err(v.error())});
    }
    return std::nullopt;
  }
  return Int64FromAny(&*v);
}

Result<std::vector<models::QueueDto>> QueueService::GetAllBrokerAddressQueues(
    const CallContext& ctx, std::string_view broker, std::string_view address,
    const QueueFilter& f) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  const Stop stop = ctx.StopToken();
  std::vector<std::pair<std::string, std::string>> collected;
  if (!address.empty()) {
    VORN_ASSIGN_OR_RETURN(auto names, brokers_->ListAddressQueueNames(stop, *b, address));
    for (auto& q : names) collected.emplace_back(std::string(address), std::move(q));
  } else {
    VORN_ASSIGN_OR_RETURN(auto addresses, brokers_->ListAddressNames(stop, *b));
    for (const auto& a : addresses) {
      VORN_ASSIGN_OR_RETURN(auto names, brokers_->ListAddressQueueNames(stop, *b, a));
      for (auto& q : names) collected.emplace_back(a, std::move(q));
    }
  }
  auto favs = ReadFavorites(favorites_, ctx, "QUEUE");
  std::vector<models::QueueDto> out;
  for (const auto& [a, q] : collected) {
    models::QueueDto d;
    d.name = q;
    d.address = a;
    VORN_ASSIGN_OR_RETURN(auto mc,
                          GetQueueValue(stop, *b, a, q, kMessageCount.attrs, kMessageCount.getter));
    VORN_ASSIGN_OR_RETURN(
        auto ps, GetQueueValue(stop, *b, a, q, kPersistentSize.attrs, kPersistentSize.getter));
    VORN_ASSIGN_OR_RETURN(
        auto cc, GetQueueValue(stop, *b, a, q, kConsumerCount.attrs, kConsumerCount.getter));
    VORN_ASSIGN_OR_RETURN(auto rt,
                          GetQueueValue(stop, *b, a, q, kRoutingType.attrs, kRoutingType.getter));
    VORN_ASSIGN_OR_RETURN(auto du, GetQueueValue(stop, *b, a, q, kDurable.attrs, kDurable.getter));
    VORN_ASSIGN_OR_RETURN(auto en, GetQueueValue(stop, *b, a, q, kEnabled.attrs, kEnabled.getter));
    VORN_ASSIGN_OR_RETURN(auto pa, GetQueueValue(stop, *b, a, q, kPaused.attrs, kPaused.getter));
    d.message_count = Int64FromAny(&mc);
    d.size = Int64FromAny(&ps);
    d.consumer_count = Int64FromAny(&cc);
    d.routing_type = RoutingTypeOf(&rt);
    d.durable = BoolRule(&du);
    d.enabled = BoolRule(&en);
    d.paused = BoolRule(&pa);
    d.is_favorite = FavoriteFlag(favs, b->name, q, "QUEUE");
    d.id = GetQueueID(stop, *b, a, q);
    if (f.search && !ContainsFold(q, *f.search)) continue;
    if (f.not_empty && *d.message_count == 0) continue;
    if (f.only_favorites && !*d.is_favorite) continue;
    if (f.only_enabled && !*d.enabled) continue;
    if (f.only_durable && !*d.durable) continue;
    if (f.has_consumers && *d.consumer_count == 0) continue;
    out.push_back(std::move(d));
  }
  return out;
}

Result<std::vector<models::QueueDto>> QueueService::GetBrokerAddressQueuesPage(
    const CallContext& ctx, std::string_view broker, std::string_view address, const QueueFilter& f,
    int64_t page, int64_t per_page, int64_t& page_count) const {
  if (f.not_empty || f.only_enabled || f.only_durable || f.has_consumers) {
    VORN_ASSIGN_OR_RETURN(auto all, GetAllBrokerAddressQueues(ctx, broker, address, f));
    return Paginate(std::move(all), page, per_page, page_count);
  }
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  const Stop stop = ctx.StopToken();
  VORN_ASSIGN_OR_RETURN(auto names, brokers_->ListAddressQueueNames(stop, *b, address));
  auto favs = ReadFavorites(favorites_, ctx, "QUEUE");
  std::vector<std::string> kept;
  for (auto& q : names) {
    if (f.search && !ContainsFold(q, *f.search)) continue;
    if (f.only_favorites && !FavoriteFlag(favs, b->name, q, "QUEUE")) continue;
    kept.push_back(std::move(q));
  }
  std::sort(kept.begin(), kept.end());
  auto page_names = Paginate(std::move(kept), page, per_page, page_count);
  std::map<std::string, Attributes> attrs;
  if (!page_names.empty()) {
    std::map<std::string, std::string> pairs;
    for (const auto& q : page_names) pairs[q] = std::string(address);
    VORN_ASSIGN_OR_RETURN(attrs, brokers_->ReadQueuesAttributes(
                                     stop, *b, pairs,
                                     {"ID", "MessageCount", "PersistentSize", "ConsumerCount",
                                      "RoutingType", "Durable", "Enabled", "Paused"}));
  }
  std::vector<models::QueueDto> out;
  for (const auto& q : page_names) {
    const Attributes& m = attrs[q];
    models::QueueDto d;
    d.name = q;
    d.address = std::string(address);
    d.message_count = Int64FromAny(GetMapValue(m, kMessageCount.attrs));
    d.size = Int64FromAny(GetMapValue(m, kPersistentSize.attrs));
    d.consumer_count = Int64FromAny(GetMapValue(m, kConsumerCount.attrs));
    d.routing_type = RoutingTypeOf(GetMapValue(m, kRoutingType.attrs));
    d.durable = BoolRule(GetMapValue(m, kDurable.attrs));
    d.enabled = BoolRule(GetMapValue(m, kEnabled.attrs));
    d.paused = BoolRule(GetMapValue(m, kPaused.attrs));
    if (int64_t id = Int64FromAny(GetMapValue(m, kID.attrs)); id != 0) d.id = id;
    d.is_favorite = FavoriteFlag(favs, b->name, q, "QUEUE");
    out.push_back(std::move(d));
  }
  return out;
}

Result<std::optional<QueueConfig>> QueueService::GetQueueConfiguration(
    const CallContext& ctx, std::string_view broker, std::string_view queue) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  json::Value arg = json::Value::MakeObject();
  arg.Set("name", json::Value::String(std::string(queue)));
  VORN_ASSIGN_OR_RETURN(json::Value v,
                        brokers_->ExecBroker(ctx.StopToken(), *b, "updateQueue(java.lang.String)",
                                             {json::Value::String(json::Serialize(arg))}));
  return ReadConfig(v);
}

Result<std::optional<QueueConfig>> QueueService::UpdateQueue(const CallContext& ctx,
                                                             std::string_view broker,
                                                             std::string_view queue,
                                                             QueueConfig config) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  config.emplace("name", std::string(queue));
  json::Value arg = json::Value::MakeObject();
  for (const auto& [k, v] : config) arg.object().push_back({k, json::Value::String(v)});
  VORN_ASSIGN_OR_RETURN(json::Value v,
                        brokers_->ExecBroker(ctx.StopToken(), *b, "updateQueue(java.lang.String)",
                                             {json::Value::String(json::Serialize(arg))}));
  return ReadConfig(v);
}

Result<models::QueueConfigReviewDto> QueueService::GetQueueConfigurationReview(
    const CallContext& ctx, std::string_view broker, std::string_view address,
    std::string_view queue) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  const Stop stop = ctx.StopToken();
  const Time now = Time::Now();
  auto get = [&](const Lookup& l) {
    return GetQueueValue(stop, *b, address, queue, l.attrs, l.getter);
  };
  VORN_ASSIGN_OR_RETURN(auto mc, get(kMessageCount));
  VORN_ASSIGN_OR_RETURN(auto ps, get(kPersistentSize));
  VORN_ASSIGN_OR_RETURN(auto cc, get(kConsumerCount));
  VORN_ASSIGN_OR_RETURN(auto rt, get(kRoutingType));
  VORN_ASSIGN_OR_RETURN(auto du, get(kDurable));
  VORN_ASSIGN_OR_RETURN(auto us, get(kUser));
  VORN_ASSIGN_OR_RETURN(auto age, get(kFirstMessageAge));
  VORN_ASSIGN_OR_RETURN(auto ex, get(kExclusive));
  VORN_ASSIGN_OR_RETURN(auto rs, get(kRingSize));
  models::QueueConfigReviewDto d;
  d.message_count = Int64FromAny(&mc);
  d.size = Int64FromAny(&ps);
  d.consumer_count = Int64FromAny(&cc);
  d.routing_type = RoutingTypeOf(&rt);
  d.durable = BoolRule(&du);
  if (std::string u = ValueText(&us); !u.empty()) d.user = u;
  if (int64_t ms = Int64FromAny(&age); ms >= 0) {
    if (auto t = now.Add(-std::chrono::milliseconds(ms))) d.first_message_sent = *t;
  }
  d.exclusive = BoolRule(&ex);
  d.ring_size = Int64FromAny(&rs);
  d.id = GetQueueID(stop, *b, address, queue);
  return d;
}

Status QueueService::CreateQueue(const CallContext& ctx, std::string_view broker,
                                 std::string_view address, std::string_view queue,
                                 const CreateQueueSettings& s) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  using V = json::Value;
  std::vector<V> args = {V::String(std::string(address)),
                         V::String(s.routing_type),
                         V::String(std::string(queue)),
                         V::String(s.filter),
                         V::Bool(s.durable),
                         V::Int(s.max_consumers),
                         V::Bool(s.purge_on_no_consumers),
                         V::Bool(s.exclusive),
                         V::Bool(s.group_rebalance),
                         V::Int(s.group_buckets),
                         V::String(s.group_first_key),
                         V::Bool(s.last_value),
                         V::String(s.last_value_key),
                         V::Bool(s.non_destructive),
                         V::Int(s.consumers_before_dispatch),
                         V::Int(s.delay_before_dispatch),
                         V::Bool(s.auto_delete),
                         V::Int(s.auto_delete_delay),
                         V::Int(s.auto_delete_message_count),
                         V::Bool(false)};
  VORN_TRY(brokers_->ExecBroker(
      ctx.StopToken(), *b,
      "createQueue(java.lang.String,java.lang.String,java.lang.String,java.lang.String,boolean,"
      "int,boolean,boolean,boolean,int,java.lang.String,boolean,java.lang.String,boolean,int,long,"
      "boolean,long,long,boolean)",
      std::move(args)));
  return {};
}

Result<int64_t> QueueService::PurgeQueue(const CallContext& ctx, std::string_view broker,
                                         std::string_view address, std::string_view queue) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_ASSIGN_OR_RETURN(json::Value v, brokers_->ExecQueue(ctx.StopToken(), *b, address, queue,
                                                           "removeAllMessages", {}));
  return Int64FromAny(&v);
}

Status QueueService::DeleteQueue(const CallContext& ctx, std::string_view broker,
                                 std::string_view queue, bool remove_consumers) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  std::vector<json::Value> args = {json::Value::String(std::string(queue)),
                                   json::Value::Bool(remove_consumers)};
  VORN_TRY(brokers_->ExecBrokerStringBool(ctx.StopToken(), *b, "destroyQueue", std::move(args)));
  if (favorites_) (void)favorites_->DeleteResource(ctx, queue, b->name, kType, "QUEUE");
  return {};
}

Status QueueService::QueueOperation(const CallContext& ctx, std::string_view broker,
                                    std::string_view address, std::string_view queue,
                                    std::string_view op) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_TRY(brokers_->ExecQueue(ctx.StopToken(), *b, address, queue, op, {}));
  return {};
}

}  // namespace vorn::artemis
