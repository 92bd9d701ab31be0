/*
 * Lists, creates and deletes JetStream consumers over the broker service's connections, turning
 * records into the server's JSON and back. Listing goes through GetConsumersCached, which asks the
 * server only on a miss, and the result is then filtered, sorted and paged. Create and Delete send
 * their request first and afterwards reload the stream's list through RefreshConsumers. The map
 * stream_consumers_ is guarded by mu_, which is not held during a request; its lists are replaced
 * whole, not edited.
 */
#include "internal/core/brokers/nats/service/consumer_service.hpp"

#include <algorithm>

#include "internal/core/brokers/named_fields.hpp"
#include "internal/core/brokers/nats/service/convert.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::nats {
namespace {

using json::Value;

const std::initializer_list<std::string_view> kDeliver = {
    "all", "last", "new", "by_start_sequence", "by_start_time", "last_per_subject"};
const std::initializer_list<std::string_view> kAck = {"none", "all", "explicit"};
const std::initializer_list<std::string_view> kReplay = {"instant", "original"};

std::optional<std::string> NotEmpty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// JetStream reports an unlimited setting as -1; like 0 it becomes unset, while 5 stays 5.
std::optional<int64_t> Positive(int64_t n) {
  if (n <= 0) return std::nullopt;
  return n;
}

using Config = models::NatsConsumerConfigDto;

// The limits of a consumer's configuration read as set only when above zero, and their members.
constexpr core::brokers::NamedField<Config, std::optional<int64_t>> kLimits[] = {
    {&Config::max_deliver, "max_deliver"},      {&Config::max_ack_pending, "max_ack_pending"},
    {&Config::max_pull_waiting, "max_waiting"}, {&Config::max_batch, "max_batch"},
    {&Config::max_bytes, "max_bytes"},          {&Config::num_replicas, "num_replicas"},
};

// Takes nanoseconds: 30000000000 is formatted as 30 seconds, and 0 or less means no value.
std::optional<std::string> DurationOut(int64_t ns) {
  if (ns <= 0) return std::nullopt;
  return FormatFlexibleDuration(std::chrono::nanoseconds(ns));
}

// Keeps the named consumers matching the search, sorted by creation time.
std::vector<models::NatsConsumerDto> FilterAndSort(const std::vector<models::NatsConsumerDto>& in,
                                                   const std::optional<std::string>& search,
                                                   bool oldest_first) {
  const std::string needle = search ? Lower(*search) : "";
  std::vector<models::NatsConsumerDto> out;
  for (const auto& c : in) {
    // Consumers without a name are dropped even when there is no search, so they do not count in
    // the paging either.
    if (!c.name) continue;
    if (!needle.empty() && Lower(*c.name).find(needle) == std::string::npos) continue;
    out.push_back(c);
  }
  // Stable, so consumers created at the same time keep their incoming order. A missing creation
  // time compares as a default Time. Both directions use a strict less-than, as the sort requires.
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    const Instant ta = a.created.value_or(Time{}).instant;
    const Instant tb = b.created.value_or(Time{}).instant;
    return oldest_first ? ta < tb : tb < ta;
  });
  return out;
}

}  // namespace

// Unset members are left out so that the server's own defaults apply, except for the three
// policies, which are written in every case. Without a configuration the object therefore holds
// just those policies.
Result<Value> ConsumerConfigToJs(const std::optional<models::NatsConsumerConfigDto>& cfg) {
  Value o = Value::MakeObject();
  const models::NatsConsumerConfigDto c = cfg.value_or(models::NatsConsumerConfigDto{});
  if (c.durable && !c.durable->empty()) o.Set("durable_name", Value::String(*c.durable));
  if (c.name && !c.name->empty()) o.Set("name", Value::String(*c.name));
  if (c.description) o.Set("description", Value::String(*c.description));
  if (c.filter_subject) {
    if (!c.filter_subject->empty()) {
      VORN_TRY(CheckSubject("filter subject", *c.filter_subject, true));
    }
    o.Set("filter_subject", Value::String(*c.filter_subject));
  }
  o.Set("deliver_policy", Value::String(EnumText(c.deliver_policy, kDeliver, "all")));
  o.Set("ack_policy", Value::String(EnumText(c.ack_policy, kAck, "none")));
  o.Set("replay_policy", Value::String(EnumText(c.replay_policy, kReplay, "instant")));
  if (c.start_sequence) o.Set("opt_start_seq", Value::Int(*c.start_sequence));
  if (c.start_time) o.Set("opt_start_time", Value::String(JsTime(*c.start_time)));
  // A duration that cannot be read ends the conversion with its error. The results are in
  // nanoseconds, the unit JetStream expects, and zero is not sent.
  VORN_ASSIGN_OR_RETURN(int64_t ack_wait, DurationMember("ackWait", c.ack_wait));
  VORN_ASSIGN_OR_RETURN(int64_t expires, DurationMember("maxExpires", c.max_expires));
  VORN_ASSIGN_OR_RETURN(int64_t idle, DurationMember("inactiveThreshold", c.inactive_threshold));
  if (ack_wait != 0) o.Set("ack_wait", Value::Int(ack_wait));
  if (expires != 0) o.Set("max_expires", Value::Int(expires));
  if (idle != 0) o.Set("inactive_threshold", Value::Int(idle));
  // Limits go out as given, including 0 and -1, although ConsumerConfigFromJs reads those two back
  // as unset. A new limit needs a line here and an entry in kLimits.
  if (c.max_deliver) o.Set("max_deliver", Value::Int(*c.max_deliver));
  if (c.bits_per_second) o.Set("rate_limit_bps", Value::Int(*c.bits_per_second));
  if (c.max_ack_pending) o.Set("max_ack_pending", Value::Int(*c.max_ack_pending));
  if (c.max_pull_waiting) o.Set("max_waiting", Value::Int(*c.max_pull_waiting));
  if (c.max_batch) o.Set("max_batch", Value::Int(*c.max_batch));
  if (c.max_bytes) o.Set("max_bytes", Value::Int(*c.max_bytes));
  if (c.num_replicas) o.Set("num_replicas", Value::Int(*c.num_replicas));
  if (c.headers_only) o.Set("headers_only", Value::Bool(*c.headers_only));
  if (c.mem_storage) o.Set("mem_storage", Value::Bool(*c.mem_storage));
  return o;
}

models::NatsConsumerConfigDto ConsumerConfigFromJs(const Value& v) {
  models::NatsConsumerConfigDto c;
  c.durable = NotEmpty(TextAt(v, "durable_name"));
  c.name = NotEmpty(TextAt(v, "name"));
  c.description = NotEmpty(TextAt(v, "description"));
  c.filter_subject = NotEmpty(TextAt(v, "filter_subject"));
  c.deliver_policy = KnownEnum<models::NatsDeliverPolicy>(v, "deliver_policy", kDeliver);
  c.ack_policy = KnownEnum<models::NatsAckPolicy>(v, "ack_policy", kAck);
  c.replay_policy = KnownEnum<models::NatsConsumerReplayPolicy>(v, "replay_policy", kReplay);
  if (auto s = IntAt(v, "opt_start_seq"); s != 0) c.start_sequence = s;
  c.start_time = TimeAt(v, "opt_start_time");
  c.ack_wait = DurationOut(IntAt(v, "ack_wait"));
  c.max_expires = DurationOut(IntAt(v, "max_expires"));
  c.inactive_threshold = DurationOut(IntAt(v, "inactive_threshold"));
  core::brokers::FillNamed(c, kLimits, [&](std::string_view m) { return Positive(IntAt(v, m)); });
  if (auto r = IntAt(v, "rate_limit_bps"); r != 0) c.bits_per_second = r;
  c.headers_only = BoolAt(v, "headers_only");
  c.mem_storage = BoolAt(v, "mem_storage");
  return c;
}

models::NatsConsumerDto ConsumerInfoToDto(const Value& info) {
  // Shared empty object that cfg can point to when the configuration is missing, so the reads
  // below need no null checks; such a consumer comes out as "pull".
  static const Value kEmpty = Value::MakeObject();
  const Value* cfg = info.Find("config");
  if (cfg == nullptr || !cfg->is_object()) cfg = &kEmpty;
  models::NatsConsumerDto d;
  d.name = NotEmpty(TextAt(info, "name"));
  d.stream_name = NotEmpty(TextAt(info, "stream_name"));
  d.created = TimeAt(info, "created");
  d.num_ack_pending = IntAt(info, "num_ack_pending");
  d.num_pending = IntAt(info, "num_pending");
  d.num_redelivered = IntAt(info, "num_redelivered");
  d.num_waiting = IntAt(info, "num_waiting");
  // JetStream gives only push consumers a deliver subject, so its absence marks a pull consumer.
  d.type = TextAt(*cfg, "deliver_subject").empty() ? "pull" : "push";
  d.config = ConsumerConfigFromJs(*cfg);
  return d;
}

Result<ConsumerService::List> ConsumerService::ReadConsumers(std::stop_token ctx,
                                                             const std::string& broker,
                                                             const std::string& stream) {
  // The name becomes part of the request subject below, where a dot or wildcard would address
  // something else, so it is checked before connecting.
  VORN_TRY(CheckName("stream name", stream));
  VORN_ASSIGN_OR_RETURN(auto conn, broker_->GetConnectionByName(ctx, broker));
  auto list = std::make_shared<std::vector<models::NatsConsumerDto>>();
  VORN_ASSIGN_OR_RETURN(auto infos, ListAll(ctx, *conn, "CONSUMER.LIST." + stream, "consumers"));
  for (const Value& info : infos) {
    list->push_back(ConsumerInfoToDto(info));
  }
  return List(std::move(list));
}

Result<ConsumerService::List> ConsumerService::GetConsumersCached(std::stop_token ctx,
                                                                  const std::string& broker,
                                                                  const std::string& stream) {
  {
    std::shared_lock lk(mu_);
    auto it = stream_consumers_.find({broker, stream});
    // Returns the pointer, so the caller keeps this snapshot even if a refresh replaces the entry.
    if (it != stream_consumers_.end()) return it->second;
  }
  VORN_ASSIGN_OR_RETURN(List list, ReadConsumers(ctx, broker, stream));
  // The lock was free during the request, so two callers missing together both read the server and
  // the later store wins.
  std::unique_lock lk(mu_);
  stream_consumers_[{broker, stream}] = list;
  return list;
}

void ConsumerService::RefreshConsumers(std::stop_token ctx, const std::string& broker,
                                       const std::string& stream) {
  auto list = ReadConsumers(ctx, broker, stream);
  // The old list stays cached when the read fails; the error is only logged, so a create or delete
  // that succeeded is still reported as such.
  if (!list) {
    broker_->Log().Debug("refresh nats consumers failed", {log::Err(list.error())});
    return;
  }
  std::unique_lock lk(mu_);
  stream_consumers_[{broker, stream}] = *list;
}

Result<models::NatsConsumersResponseDto> ConsumerService::GetAllForStream(
    std::stop_token ctx, const std::string& broker, const std::string& stream,
    const std::optional<std::string>& search, const std::optional<std::string>& order,
    std::optional<int64_t> page, std::optional<int64_t> per_page) {
  VORN_ASSIGN_OR_RETURN(List list, GetConsumersCached(ctx, broker, stream));
  // Any order other than exactly OLDEST_FIRST, including none, sorts newest first. Paging comes
  // last, so it works on the filtered list.
  return PagedResponse<models::NatsConsumersResponseDto>(
      FilterAndSort(*list, search, order && *order == "OLDEST_FIRST"), page, per_page);
}

Result<models::NatsConsumersResponseDto> ConsumerService::GetAllBroker(
    std::stop_token ctx, const std::string& broker, const std::optional<std::string>& search,
    const std::optional<std::string>& order, std::optional<int64_t> page,
    std::optional<int64_t> per_page) {
  const bool oldest_first = order && *order == "OLDEST_FIRST";
  VORN_ASSIGN_OR_RETURN(auto names, streams_->ListStreamNames(ctx, broker));
  std::vector<models::NatsConsumerDto> joined;
  for (const auto& name : names) {
    VORN_ASSIGN_OR_RETURN(List list, GetConsumersCached(ctx, broker, name));
    auto kept = FilterAndSort(*list, search, oldest_first);
    joined.insert(joined.end(), kept.begin(), kept.end());
  }
  // Each stream's part is sorted only within itself. With newest first, and consumers created at 3
  // and 1 in one stream and at 2 in the next, joined holds 3, 1, 2 and this second sort gives 3,
  // 2, 1. The search was applied above, hence nullopt.
  return PagedResponse<models::NatsConsumersResponseDto>(
      FilterAndSort(joined, std::nullopt, oldest_first), page, per_page);
}

Result<models::NatsConsumerDto> ConsumerService::Create(
    std::stop_token ctx, const std::string& broker,
    const std::optional<models::NatsConsumerCreateDto>& req) {
  if (!req || !req->stream_name || req->stream_name->empty()) {
    return Fail("streamName is required");
  }
  const std::string& stream = *req->stream_name;
  VORN_TRY(CheckName("stream name", stream));
  models::NatsConsumerConfigDto cfg = req->config.value_or(models::NatsConsumerConfigDto{});
  // The request's own name fills whichever of name and durable the configuration leaves empty;
  // with "w" and no configuration both become "w", giving a durable consumer.
  if ((!cfg.name || cfg.name->empty()) && req->name) cfg.name = req->name;
  if ((!cfg.durable || cfg.durable->empty()) && req->name) cfg.durable = req->name;
  if (cfg.name && !cfg.name->empty()) VORN_TRY(CheckName("consumer name", *cfg.name));
  if (cfg.durable && !cfg.durable->empty()) VORN_TRY(CheckName("durable name", *cfg.durable));
  VORN_ASSIGN_OR_RETURN(Value js, ConsumerConfigToJs(cfg));
  // For stream S, a name "w" gives CONSUMER.CREATE.S.w, and a durable "d" without a name gives
  // CONSUMER.DURABLE.CREATE.S.d. With neither, the bare subject leaves the naming to the server.
  std::string api = "CONSUMER.CREATE." + stream;
  if (cfg.name && !cfg.name->empty()) {
    api += "." + *cfg.name;
  } else if (cfg.durable && !cfg.durable->empty()) {
    api = "CONSUMER.DURABLE.CREATE." + stream + "." + *cfg.durable;
  }
  Value body = Value::MakeObject();
  body.Set("stream_name", Value::String(stream));
  body.Set("config", std::move(js));
  VORN_ASSIGN_OR_RETURN(auto conn, broker_->GetConnectionByName(ctx, broker));
  VORN_ASSIGN_OR_RETURN(std::string text, json::Encode(body));
  VORN_ASSIGN_OR_RETURN(Value info, conn->Api(ctx, api, text));
  RefreshConsumers(ctx, broker, stream);
  return ConsumerInfoToDto(info);
}

Status ConsumerService::Delete(std::stop_token ctx, const std::string& broker,
                               const std::string& stream, const std::string& consumer,
                               std::optional<bool> force) {
  VORN_TRY(CheckName("stream name", stream));
  VORN_TRY(CheckName("consumer name", consumer));
  VORN_ASSIGN_OR_RETURN(auto conn, broker_->GetConnectionByName(ctx, broker));
  // Collected in a lambda so that early returns inside it still reach the refresh below; the list
  // is reloaded even after a refusal or a failed delete.
  Status out = [&]() -> Status {
    // An unset force counts as false. Unforced, a consumer with 3 pending messages or one waiting
    // pull request is refused; forced, the INFO request is skipped altogether.
    if (!force.value_or(false)) {
      VORN_ASSIGN_OR_RETURN(Value info,
                            conn->Api(ctx, "CONSUMER.INFO." + stream + "." + consumer, ""));
      if (IntAt(info, "num_pending") > 0 || IntAt(info, "num_waiting") > 0) {
        return Failf("consumer in work: {}", consumer);
      }
    }
    VORN_TRY(conn->Api(ctx, "CONSUMER.DELETE." + stream + "." + consumer, ""));
    return {};
  }();
  RefreshConsumers(ctx, broker, stream);
  return out;
}

void ConsumerService::InvalidateBroker(const std::string& broker) {
  std::unique_lock lk(mu_);
  // The broker is the first half of the key, so this drops its lists for every stream; lists
  // already handed out stay valid through their shared pointers.
  std::erase_if(stream_consumers_, [&](const auto& e) { return e.first.first == broker; });
}

void ConsumerService::InvalidateAll() {
  std::unique_lock lk(mu_);
  stream_consumers_.clear();
}

Status ConsumerService::UpdateCache(std::stop_token ctx, const std::string& broker) {
  VORN_ASSIGN_OR_RETURN(auto names, streams_->ListStreamNames(ctx, broker));
  // Failures of single streams are only logged, so an error comes back only when the stream names
  // cannot be listed.
  for (const auto& name : names) RefreshConsumers(ctx, broker, name);
  return {};
}

}  // namespace vorn::nats
