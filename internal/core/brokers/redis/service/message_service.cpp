#include "internal/core/brokers/redis/service/message_service.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <limits>

#include "internal/core/brokers/series_count.hpp"
#include "internal/core/brokers/template_fill.hpp"
#include "internal/core/service/notification/service.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/core/utils/interval.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::redis {
namespace {

int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::vector<std::pair<std::string, std::string>> ToUserParams(const models::RedisMessage& m) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!m.params) return out;
  for (const auto& p : *m.params) {
    std::string value;
    if (p.value) {
      auto enc = p.value->MarshalJSON();
      if (enc) value = std::move(*enc);
    }
    out.emplace_back(p.key.value_or(""), std::move(value));
  }
  return out;
}

// XADD without creating the stream: a missing stream answers nil, which is the add's failure.
Status Add(std::stop_token stop, client::Client& c, const std::string& stream, std::string record) {
  VORN_ASSIGN_OR_RETURN(client::Reply r,
                        c.Do(stop, {"XADD", stream, "NOMKSTREAM", "*", "*", std::move(record)}));
  if (r.IsNil()) return Fail("redis: nil");
  return {};
}

}  // namespace

std::optional<int64_t> ParseStreamIdMillis(std::string_view id) {
  const size_t dash = id.find('-');
  if (dash == std::string_view::npos || dash == 0) return std::nullopt;
  int64_t ms = 0;
  auto [p, ec] = std::from_chars(id.data(), id.data() + dash, ms);
  if (ec != std::errc() || p != id.data() + dash || ms <= 0) return std::nullopt;
  return ms;
}

std::optional<Time> ResolveMessageTimestamp(std::optional<int64_t> record_ms, std::string_view id) {
  auto at = [](int64_t ms) {
    return Time::FromUnixSeconds(ms / 1000 - (ms % 1000 < 0 ? 1 : 0),
                                 static_cast<int32_t>(((ms % 1000) + 1000) % 1000) * 1'000'000)
        .Local();
  };
  const auto id_ms = ParseStreamIdMillis(id);
  if (record_ms && *record_ms > 0) {
    if (!id_ms) return at(*record_ms);
    const int64_t diff = *record_ms - *id_ms;
    if (diff > 60'000 || diff < -60'000) return at(*id_ms);
    return at(*record_ms);
  }
  if (id_ms) return at(*id_ms);
  return std::nullopt;
}

bool MatchSearchPattern(const models::RedisMessageDto& m, std::string_view search) {
  size_t start = 0;
  while (true) {
    const size_t space = search.find(' ', start);
    const std::string_view word = search.substr(
        start, space == std::string_view::npos ? std::string_view::npos : space - start);
    if (m.payload && m.payload->find(word) != std::string::npos) return true;
    if (m.headers) {
      for (const auto& [k, v] : *m.headers) {
        if (k.find(word) != std::string::npos || v.find(word) != std::string::npos) return true;
      }
    }
    if (space == std::string_view::npos) return false;
    start = space + 1;
  }
}

Result<models::RedisMessageDto> ConvertMessage(const std::string& id,
                                               const std::vector<client::Reply>& fields,
                                               const std::string& stream, const std::string& group,
                                               const std::string& consumer) {
  models::RedisMessageDto m;
  m.consumer_name = consumer;
  m.group_name = group;
  m.id = id;
  m.read = false;
  m.stream_name = stream;
  // This system's record: one field whose value is the message as JSON (after a prefix, when
  // one is written before it).
  models::RedisMessage record;
  bool ours = false;
  if (fields.size() == 2) {
    std::string_view text = fields[1].str;
    if (text.find('{', 1) != std::string_view::npos) text.remove_prefix(text.find('{'));
    if (auto v = json::ParseAnswer(text); v && v->is_object()) {
      json::DecodeContext dctx(text);
      ours = static_cast<bool>(models::FromJson(*v, record, dctx));
    }
  }
  if (!ours) {
    // Another writer's entry: its fields as they are.
    auto& raw = m.fields.emplace();
    for (size_t i = 0; i + 1 < fields.size(); i += 2) raw[fields[i].str] = fields[i + 1].str;
    m.timestamp = ResolveMessageTimestamp(std::nullopt, id);
    return m;
  }
  m.headers = record.headers;
  m.payload = record.payload;
  m.timestamp = ResolveMessageTimestamp(record.timestamp, id);
  return m;
}

MessageService::MessageService(std::shared_ptr<BrokerService> brokers,
                               std::shared_ptr<ConsumerService> consumers,
                               std::shared_ptr<core::utils::NotificationSender> notifications,
                               std::stop_token service_ctx)
    : brokers_(std::move(brokers)),
      consumers_(std::move(consumers)),
      notifications_(std::move(notifications)),
      series_(std::move(service_ctx), core::utils::kMaxRunningSeries) {}

MessageService::~MessageService() { Shutdown(); }

void MessageService::SetUserService(std::shared_ptr<core::notification::UserService> users) {
  std::lock_guard lk(mu_);
  users_ = std::move(users);
}
void MessageService::SetParamsService(std::shared_ptr<core::params::Service> params) {
  std::lock_guard lk(mu_);
  params_ = std::move(params);
}
void MessageService::SetActionsService(std::shared_ptr<core::service::Auditor> audit) {
  std::lock_guard lk(mu_);
  audit_ = std::move(audit);
}

void MessageService::Shutdown() { series_.Shutdown(); }

Result<std::string> MessageService::Prepare(
    std::stop_token stop, const models::RedisMessage& message,
    const std::vector<std::pair<std::string, std::string>>& params) {
  models::RedisMessage copy = message;
  std::map<std::string, std::string> values;
  std::shared_ptr<core::params::Service> svc;
  {
    std::lock_guard lk(mu_);
    svc = params_;
  }
  if (svc && !params.empty()) {
    std::vector<core::params::UserParam> given;
    for (const auto& [k, v] : params) given.push_back({k, v});
    values = svc->HandleParams(CallContext(stop), given);
  }
  VORN_TRY(core::brokers::FillAll(values, copy.payload, copy.headers));
  copy.timestamp = NowMillis();
  json::Writer w;
  if (!models::ToJson(w, copy)) return std::string();
  return w.Take();
}

void MessageService::Probe(std::stop_token stop, client::Client& c, const std::string& stream,
                           const std::string& group) {
  const std::string consumer = std::string(kProbeConsumerPrefix) + std::to_string(NowMillis());
  (void)c.Do(stop,
             {"XREADGROUP", "GROUP", group, consumer, "BLOCK", std::to_string(kProbeBlock.count()),
              "STREAMS", stream, ">"},
             kProbeBlock + std::chrono::milliseconds(2000));
}

Status MessageService::SendMessage(std::stop_token stop, std::string_view broker,
                                   const std::string& stream, const std::string& group,
                                   const models::RedisMessage& message) {
  const int64_t count = message.iteration && *message.iteration > 1 ? *message.iteration : 1;
  VORN_TRY(core::brokers::CheckSeriesCount(count, series_));
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  auto params = ToUserParams(message);
  VORN_ASSIGN_OR_RETURN(std::string record, Prepare(stop, message, params));
  VORN_TRY(Add(stop, *c, stream, std::move(record)));
  std::shared_ptr<core::service::Auditor> audit;
  {
    std::lock_guard lk(mu_);
    audit = audit_;
  }
  if (audit) {
    audit->DoAudit(
        kSendAuditSubType,
        {{"brokerName", std::string(broker)}, {"streamName", stream}, {"groupName", group}});
  }
  Probe(stop, *c, stream, group);
  if (count == 1) return {};
  auto interval = core::utils::ParseFlexibleInterval(
      message.interval ? std::optional<std::string_view>(*message.interval) : std::nullopt);
  return series_.Start(
      count, interval ? *interval : std::chrono::nanoseconds(0),
      [this, c, stream, group, message, params](std::stop_token token, int64_t) -> Status {
        VORN_ASSIGN_OR_RETURN(std::string record, Prepare(token, message, params));
        VORN_TRY(Add(token, *c, stream, std::move(record)));
        Probe(token, *c, stream, group);
        return {};
      },
      [this, b = std::string(broker), path = stream + "/" + group,
       count](const std::optional<Error>& failure) {
        struct Users final : core::utils::NotificationUserGetter {
          std::shared_ptr<core::notification::UserService> users;
          Result<core::model::UserEntity> GetUser() override { return users->GetUser(); }
        } users;
        {
          std::lock_guard lk(mu_);
          users.users = users_;
        }
        core::utils::NotifyMessageDispatchResult(
            users.users ? &users : nullptr, notifications_.get(), nullptr, b, path, count, failure);
      });
}

Result<std::vector<models::RedisMessageDto>> MessageService::GetMessages(
    std::stop_token stop, std::string_view broker, const std::string& stream,
    const std::string& group, const std::string& search, int64_t search_depth, int64_t required,
    const std::optional<Time>& from, const std::optional<Time>& to, bool read_only) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(auto consumers, consumers_->GetConsumers(stop, broker, stream, group, ""));
  struct Stat {
    std::string name;
    int64_t pending = 0;
    int64_t read = 0;
    std::string position = "0";
  };
  std::vector<Stat> left;
  for (const auto& con : consumers) left.push_back({*con.name, con.pending.value_or(0)});
  std::vector<models::RedisMessageDto> result;
  int64_t total = 0;
  const std::string count = std::to_string(std::max<int64_t>(search_depth, 1));
  auto keep = [&](const models::RedisMessageDto& m) {
    if (read_only && !m.read.value_or(false)) return false;
    if (!search.empty() && !MatchSearchPattern(m, search)) return false;
    if (m.timestamp) {
      if (from && !(from->instant < m.timestamp->instant)) return false;
      if (to && !(m.timestamp->instant < to->instant)) return false;
    }
    return true;
  };
  while (static_cast<int64_t>(result.size()) < required && total < search_depth && !left.empty()) {
    std::vector<client::Args> cmds;
    for (const auto& s : left) {
      cmds.push_back({"XREADGROUP", "GROUP", group, s.name, "COUNT", count, "BLOCK", "100",
                      "STREAMS", stream, s.position});
    }
    VORN_ASSIGN_OR_RETURN(auto replies, c->Pipeline(stop, cmds));
    VORN_TRY(client::FirstError(replies));
    std::vector<Stat> next;
    std::vector<models::RedisMessageDto> batch;
    for (size_t i = 0; i < replies.size(); ++i) {
      Stat s = left[i];
      const client::Reply& r = replies[i];
      // [[stream, [[id, [field, value, ...]], ...]]]
      const std::vector<client::Reply>* entries = nullptr;
      if (!r.elements.empty() && r.elements[0].elements.size() == 2) {
        entries = &r.elements[0].elements[1].elements;
      }
      if (entries == nullptr || entries->empty()) continue;
      const bool more = s.read < s.pending;
      if (more) {
        s.read += static_cast<int64_t>(entries->size());
        s.position =
            entries->back().elements.empty() ? s.position : entries->back().elements[0].str;
      }
      for (const auto& e : *entries) {
        if (e.elements.size() < 2) continue;
        auto m = ConvertMessage(e.elements[0].str, e.elements[1].elements, stream, group, s.name);
        if (m) batch.push_back(std::move(*m));
      }
      total += static_cast<int64_t>(entries->size());
      if (more) next.push_back(std::move(s));
    }
    left = std::move(next);
    for (auto& m : batch) {
      if (keep(m)) result.push_back(std::move(m));
    }
    if (result.empty()) break;
  }
  return result;
}

Result<std::optional<models::RedisMessageDto>> MessageService::GetMessage(
    std::stop_token stop, std::string_view broker, const std::string& stream,
    const std::string& group, const std::string& consumer, const std::string& id) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(client::Reply r, c->Do(stop, {"XRANGE", stream, id, id}));
  if (r.elements.empty() || r.elements[0].elements.size() < 2) {
    return std::optional<models::RedisMessageDto>();
  }
  const auto& e = r.elements[0];
  VORN_ASSIGN_OR_RETURN(
      auto m, ConvertMessage(e.elements[0].str, e.elements[1].elements, stream, group, consumer));
  return std::optional<models::RedisMessageDto>(std::move(m));
}

Status MessageService::ReadMessage(std::stop_token stop, std::string_view broker,
                                   const std::string& stream, const std::string& group,
                                   const std::string& id) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_TRY(c->Do(stop, {"XACK", stream, group, id}));
  return {};
}

}  // namespace vorn::redis
