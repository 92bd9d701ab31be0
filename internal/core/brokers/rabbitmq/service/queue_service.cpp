#include "internal/core/brokers/rabbitmq/service/queue_service.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "internal/core/service/simple_lower.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::rabbitmq {
namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

int64_t Percent(double fraction) {
  double v = std::trunc(fraction * 100);
  if (!std::isfinite(v) || std::fabs(v) > 9.2e18) return 0;
  return static_cast<int64_t>(v);
}

models::RabbitQueueDto QueueToDto(const client::RabbitQueue& q) {
  models::RabbitQueueDto d;
  d.name = q.name;
  d.durable = q.durable;
  d.messages_count = q.messages;
  d.consumers_count = q.consumers;
  d.node = q.node;
  d.state = q.state;
  std::string t = Upper(q.type);
  d.type = models::RabbitQueueType(t == "QUORUM" || t == "STREAM" ? t : std::string("CLASSIC"));
  d.consumer_utilization = Percent(q.consumer_utilization);
  d.consumer_capacity = Percent(q.consumer_capacity);
  return d;
}

// A whole number of at least zero, as the server keeps a limit.
std::optional<int64_t> Limit(const json::Value* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const std::string& t = v->text();
  int64_t n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || p != t.data() + t.size() || n < 0) return std::nullopt;
  return n;
}

// The delivery limit of a queue: its argument or its policy's, the smaller when both are set
// (as the server applies them).
std::optional<int64_t> DeliveryLimit(const client::RabbitQueue& q) {
  auto arg = Limit(q.GetArgument("x-delivery-limit"));
  std::optional<int64_t> policy;
  if (q.effective_policy) {
    auto it = q.effective_policy->find("delivery-limit");
    if (it != q.effective_policy->end()) policy = Limit(&it->second);
  }
  if (arg && policy) return std::min(*arg, *policy);
  return arg ? arg : policy;
}

}  // namespace

Result<models::RabbitQueuesResponseDto> QueueService::GetAll(const CallContext& ctx,
                                                             std::string_view broker,
                                                             const ListQuery& q) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  auto all = brokers_->Api().GetAllQueues(ctx.StopToken(), ManagementURL(*b), VhostOf(*b),
                                          b->username, b->password);
  if (!all) return FailWrap("get queues", all.error());
  const std::string search = q.search ? core::SimpleLower(*q.search) : std::string();
  std::vector<models::RabbitQueueDto> rows;
  for (const auto& queue : *all) {
    models::RabbitQueueDto d = QueueToDto(queue);
    if (!search.empty() &&
        core::SimpleLower(d.name.value_or("")).find(search) == std::string::npos) {
      continue;
    }
    if (q.only_durable.value_or(false) && !d.durable.value_or(false)) continue;
    if (q.not_empty.value_or(false) && d.messages_count.value_or(0) == 0) continue;
    rows.push_back(std::move(d));
  }
  models::RabbitQueuesResponseDto out;
  int64_t pages = 0;
  out.queues = FavoritesFirstPage(
      favorites_.get(), ctx, std::move(rows), broker, q.only_favorites.value_or(false),
      "failed to get favorites for queues", brokers_->Logger(), q.page, q.per_page, pages);
  out.page_count = pages;
  return out;
}

Result<models::RabbitQueueReviewDto> QueueService::GetReview(std::stop_token stop,
                                                             std::string_view broker,
                                                             std::string_view queue) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_ASSIGN_OR_RETURN(auto q, brokers_->Api().GetQueue(stop, ManagementURL(*b), VhostOf(*b),
                                                         queue, b->username, b->password));
  models::RabbitQueueReviewDto r;
  r.name = q.name;
  r.type = q.type;
  r.durable = q.durable;
  r.exclusive = q.exclusive;
  r.messages_count = q.messages;
  r.messages_ready = q.messages_ready;
  r.messages_unacknowledged = q.messages_unack;
  r.consumers_count = q.consumers;
  r.memory = q.memory;
  if (!q.idle_since.empty()) {
    if (auto t = ParseRFC3339(q.idle_since)) r.last_message_sent = *t;
  }
  r.delivery_limit = DeliveryLimit(q);
  return r;
}

Result<json::Value> QueueService::GetConfig(std::stop_token stop, std::string_view broker,
                                            std::string_view queue) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_ASSIGN_OR_RETURN(auto q, brokers_->Api().GetQueue(stop, ManagementURL(*b), VhostOf(*b),
                                                         queue, b->username, b->password));
  json::Value c = json::Value::MakeObject();
  c.Set("name", json::Value::String(q.name));
  c.Set("durable", json::Value::Bool(q.durable));
  c.Set("exclusive", json::Value::Bool(q.exclusive));
  c.Set("messagesCount", json::Value::Int(q.messages));
  c.Set("memory", json::Value::Int(q.memory));
  c.Set("type", json::Value::String(q.type));
  if (!q.idle_since.empty()) {
    auto t = ParseRFC3339(q.idle_since);
    c.Set("lastMessageSent", json::Value::String(t ? FormatRFC3339(*t) : q.idle_since));
  }
  for (std::string_view key :
       {"x-message-ttl", "x-expires", "x-overflow", "x-single-active-consumer",
        "x-dead-letter-exchange", "x-dead-letter-routing-key", "x-max-length-bytes", "x-max-length",
        "x-queue-leader-locator"}) {
    const json::Value* v = q.GetArgument(key);
    if (v != nullptr && !v->is_null()) c.Set(key, *v);
  }
  return c;
}

Result<std::vector<models::RabbitQueueBindingDto>> QueueService::GetAllBindings(
    std::stop_token stop, std::string_view broker, std::string_view queue) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_ASSIGN_OR_RETURN(
      auto list, brokers_->Api().GetQueueBindings(stop, ManagementURL(*b), VhostOf(*b), queue,
                                                  b->username, b->password));
  std::vector<models::RabbitQueueBindingDto> out;
  auto set = [](std::optional<std::string>& m, const std::string& v) {
    if (!v.empty()) m = v;
  };
  for (const auto& x : list) {
    models::RabbitQueueBindingDto d;
    set(d.source, x.source);
    set(d.vhost, x.vhost);
    set(d.destination, x.destination);
    set(d.destination_type, x.destination_type);
    set(d.routing_key, x.routing_key);
    set(d.properties_key, x.properties_key);
    out.push_back(std::move(d));
  }
  return out;
}

json::Value ToQueueArgument(std::string_view name, const json::Value& value) {
  static constexpr std::string_view kIntegers[] = {
      "x-max-length",        "x-max-length-bytes",          "x-message-ttl",
      "x-expires",           "x-max-priority",              "x-delivery-limit",
      "x-quorum-initial-group-size", "x-initial-cluster-size", "x-stream-max-segment-size-bytes",
      "x-stream-filter-size-bytes"};
  if (!value.is_string()) return value;
  const std::string& text = value.text();
  if (std::find(std::begin(kIntegers), std::end(kIntegers), name) != std::end(kIntegers)) {
    int64_t n = 0;
    const char* end = text.data() + text.size();
    if (auto r = std::from_chars(text.data(), end, n); r.ec == std::errc() && r.ptr == end) {
      return json::Value::Int(n);
    }
    return value;
  }
  if (name == "x-single-active-consumer" && (text == "true" || text == "false")) {
    return json::Value::Bool(text == "true");
  }
  return value;
}

Status QueueService::CreateQueue(std::stop_token stop, std::string_view broker,
                                 std::string_view queue, const std::optional<std::string>& exchange,
                                 const std::optional<std::string>& exchange_type,
                                 const std::optional<std::string>& routing_key,
                                 const CreateQueueRequest& req) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  const std::string url = ManagementURL(*b);
  const auto& api = brokers_->Api();
  if (api.GetQueue(stop, url, b->vhost, queue, b->username, b->password)) {
    return Fail(kErrQueueAlreadyExists);
  }
  client::DeclareQueueRequest dq;
  dq.durable = req.durable.value_or(true);
  dq.auto_delete = req.auto_delete.value_or(false);
  dq.exclusive = req.exclusive.value_or(false);
  client::Arguments arguments;
  for (const auto& [name, value] : req.arguments) arguments[name] = ToQueueArgument(name, value);
  // An empty type leaves the choice to the server's default queue type.
  if (!req.type.empty()) arguments["x-queue-type"] = json::Value::String(Lower(req.type));
  if (!arguments.empty()) dq.arguments = std::move(arguments);
  log::Logger* lg = brokers_->Logger();
  const bool has_exchange = exchange && !exchange->empty();
  // A part that fails after the queue's own declaration leaves the queue in place: the answer
  // names each failed part and its cause.
  std::vector<std::string> failed;
  auto note = [&](std::string_view what, std::string part, const Error& e) {
    if (lg) {
      lg->Warn(what,
               {log::F("queue", std::string(queue)), log::F("exchange", *exchange), log::Err(e)});
    }
    failed.push_back(fmt::format("{} failed: {}", part, e.Text()));
  };
  std::optional<Error> exchange_failure;
  if (has_exchange && exchange_type) {
    client::DeclareExchangeRequest de;
    de.type = Lower(*exchange_type);
    de.durable = dq.durable;
    de.auto_delete = dq.auto_delete;
    if (auto st =
            api.DeclareExchange(stop, url, VhostOf(*b), *exchange, b->username, b->password, de);
        !st) {
      exchange_failure = st.error();
    }
  }
  if (auto st = api.DeclareQueue(stop, url, VhostOf(*b), queue, b->username, b->password, dq);
      !st) {
    return FailWrap("declare queue", st.error());
  }
  if (exchange_failure) {
    note("exchange declare failed", fmt::format("declaring exchange {}", Quote(*exchange)),
         *exchange_failure);
  }
  if (has_exchange && routing_key && !routing_key->empty()) {
    client::QueueBindingRequest br;
    br.routing_key = *routing_key;
    if (auto st =
            api.BindQueue(stop, url, VhostOf(*b), *exchange, queue, b->username, b->password, br);
        !st) {
      note("queue bind failed", fmt::format("binding it to exchange {}", Quote(*exchange)),
           st.error());
    }
  }
  if (!failed.empty()) {
    std::string text = fmt::format("queue {} was created, but ", Quote(queue));
    for (size_t i = 0; i < failed.size(); ++i) text += (i == 0 ? "" : "; ") + failed[i];
    return Fail(text);
  }
  return {};
}

Result<int64_t> QueueService::ClearQueue(std::stop_token stop, std::string_view broker,
                                         std::string_view queue) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  // queue.purge answers with the number removed, which the management API does not tell.
  auto conn = BrokerService::CreateConnection(*b, stop);
  if (!conn) return FailWrap("create connection", conn.error());
  if (auto st = (*conn)->OpenChannel(); !st) return FailWrap("create channel", st.error());
  auto purged = (*conn)->PurgeQueue(queue);
  if (!purged) return FailWrap("purge queue", purged.error());
  (*conn)->Close();
  return static_cast<int64_t>(*purged);
}

Status QueueService::DeleteQueue(const CallContext& ctx, std::string_view broker,
                                 std::string_view queue) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_TRY(brokers_->Api().DeleteQueue(ctx.StopToken(), ManagementURL(*b), VhostOf(*b), queue,
                                       b->username, b->password));
  if (favorites_) (void)favorites_->DeleteResource(ctx, queue, broker, "RABBITMQ", "QUEUE");
  return {};
}

}  // namespace vorn::rabbitmq
