#include "internal/core/brokers/artemis/service/message_service.hpp"

#include <algorithm>
#include <charconv>

#include "internal/core/brokers/series_count.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/core/utils/interval.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/base/utf8.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::artemis {
namespace {

constexpr std::string_view kSendOperation =
    "sendMessage(java.util.Map,int,java.lang.String,boolean,java.lang.String,java.lang.String,"
    "boolean)";

std::optional<Time> TimeOfMillis(int64_t ms) {
  if (ms <= 0) return std::nullopt;
  return Time::FromUnixSeconds(ms / 1000, static_cast<int32_t>(ms % 1000) * 1000000).Local();
}

Result<std::vector<json::Value>> NormalizeMessageRows(const json::Value& v) {
  std::vector<json::Value> rows;
  if (v.is_null()) return rows;
  if (v.is_array()) {
    for (const auto& e : v.array()) {
      if (!e.is_object())
        return Failf("unexpected message row type: {}", client::DecodedTypeName(e));
      rows.push_back(e);
    }
    return rows;
  }
  if (v.is_string()) {
    VORN_ASSIGN_OR_RETURN(auto parsed, ParseJSONString(&v));
    if (!parsed || parsed->is_null()) return rows;
    if (!parsed->is_array()) {
      return Failf("json: cannot unmarshal {} into Go value of type []map[string]interface {{}}",
                   json::KindName(parsed->kind()));
    }
    for (auto& e : parsed->array()) {
      if (!e.is_object() && !e.is_null()) {
        return Failf("json: cannot unmarshal {} into Go value of type map[string]interface {{}}",
                     json::KindName(e.kind()));
      }
      rows.push_back(e.is_null() ? json::Value::MakeObject() : std::move(e));
    }
    return rows;
  }
  return Failf("unexpected messages payload type: {}", client::DecodedTypeName(v));
}

Attributes RowMap(const json::Value& row) {
  Attributes m;
  for (const auto& mem : row.object()) m[mem.key] = mem.value;
  return m;
}

}  // namespace

Result<std::string> ReplaceMessagePlaceholders(std::string_view content,
                                               const std::map<std::string, std::string>& values) {
  return core::params::Service::ReplaceInContent(content, values);
}

Result<std::optional<int64_t>> ParseSizeQuery(std::string_view value) {
  if (value.empty()) return std::optional<int64_t>();
  std::string_view digits = value;
  if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
  int64_t n = 0;
  std::string_view parse = value[0] == '+' ? value.substr(1) : value;
  auto [p, ec] = std::from_chars(parse.data(), parse.data() + parse.size(), n);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Failf("strconv.ParseInt: parsing \"{}\": invalid syntax", value);
  }
  if (ec != std::errc() || p != parse.data() + parse.size()) {
    return Failf("strconv.ParseInt: parsing \"{}\": value out of range", value);
  }
  return std::optional<int64_t>(n);
}

// The bytes of a list of byte values (-128 to 255); nothing for anything else.
std::optional<std::string> BodyBytes(const json::Value* v) {
  if (v == nullptr || !v->is_array()) return std::nullopt;
  std::string out;
  for (const json::Value& b : v->array()) {
    int n = 0;
    const std::string& t = b.is_number() ? b.text() : std::string();
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size() || n < -128 || n > 255) {
      return std::nullopt;
    }
    out.push_back(static_cast<char>(n));
  }
  return out;
}

// UTF-8 text without control characters other than tab and line ends.
bool ReadsAsText(std::string_view s) {
  while (!s.empty()) {
    uint32_t cp = 0;
    const size_t n = utf8::Decode(s, &cp);
    if (n == 0 || (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0x7f) {
      return false;
    }
    s.remove_prefix(n);
  }
  return true;
}

models::ArtemisMessageDto MessageFromRow(const json::Value& row) {
  const Attributes m = RowMap(row);
  models::ArtemisMessageDto d;
  d.id = Int64FromAny(GetMapValue(m, {"messageID", "messageId", "id"}));
  if (std::string a = ValueText(GetMapValue(m, {"address"})); !a.empty()) d.address = a;
  std::string body;
  bool found = false;
  for (const char* key : {"body", "text", "message"}) {
    const json::Value* v = GetMapValue(m, {key});
    if (v != nullptr && !v->is_null()) {
      body = ValueText(v);
      found = true;
      break;
    }
  }
  // A body that is not text (bytes, a map, an object) comes as its bytes: shown as they are when
  // they read as text, else in base64.
  if (!found) {
    if (auto bytes = BodyBytes(GetMapValue(m, {"BodyPreview"}))) {
      body = ReadsAsText(*bytes) ? std::move(*bytes) : json::EncodeBase64(*bytes);
    }
  }
  if (!body.empty()) d.body = body;
  d.timestamp = TimeOfMillis(Int64FromAny(GetMapValue(m, {"timestamp"})));
  d.expiration = TimeOfMillis(Int64FromAny(GetMapValue(m, {"expiration"})));
  d.priority = Int64FromAny(GetMapValue(m, {"priority"}));
  int64_t size = Int64FromAny(GetMapValue(m, {"size", "persistentSize"}));
  d.size = size != 0 ? size : static_cast<int64_t>(body.size());
  if (std::string u = ValueText(GetMapValue(m, {"userID", "userId"})); !u.empty()) d.user_id = u;
  std::map<std::string, std::string> headers;
  for (const char* key :
       {"ShortProperties", "ByteProperties", "LongProperties", "IntProperties", "StringProperties",
        "DoubleProperties", "BooleanProperties", "FloatProperties"}) {
    const json::Value* props = GetMapValue(m, {key});
    if (props == nullptr || !props->is_object() || props->object().empty()) continue;
    for (const auto& p : props->object()) headers[p.key] = ValueText(&p.value);
  }
  d.headers = std::move(headers);
  d.durable = BoolRule(GetMapValue(m, {"durable"}));
  return d;
}

Status MessageService::SendMessage(const CallContext& ctx, std::string_view broker,
                                   std::string_view address, std::string_view queue,
                                   const models::ArtemisMessage& message) {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  const int64_t count = message.iteration && *message.iteration > 1 ? *message.iteration : 1;
  VORN_TRY(core::brokers::CheckSeriesCount(count, series_));
  json::Value headers = json::Value::MakeObject();
  for (const auto& [k, v] : message.headers.value_or(std::map<std::string, std::string>{})) {
    headers.object().push_back({k, json::Value::String(v)});
  }
  auto interval = core::utils::ParseFlexibleInterval(
      message.interval ? std::optional<std::string_view>(*message.interval) : std::nullopt);
  std::chrono::nanoseconds wait{0};
  if (!interval) {
    if (auto* lg = brokers_->Logger()) {
      lg->Warn("failed to parse artemis message interval",
               {log::F("broker", std::string(broker)), log::F("address", std::string(address)),
                log::F("queue", std::string(queue)),
                log::F("interval", message.interval.value_or("")), log::Err(interval.error())});
    }
  } else {
    wait = *interval;
  }
  std::vector<json::Value> args = {std::move(headers),
                                   json::Value::Int(3),
                                   json::Value::String(message.body.value_or("")),
                                   json::Value::Bool(message.durable.value_or(false)),
                                   json::Value::String(b->username),
                                   json::Value::String(b->password),
                                   json::Value::Bool(message.create_message_id.value_or(true))};
  VORN_TRY(brokers_->ExecQueue(ctx.StopToken(), *b, address, queue, kSendOperation, args));
  if (count == 1) return {};
  const std::string addr(address), q(queue);
  return series_.Start(
      count, wait,
      [this, b, addr, q, args](std::stop_token stop, int64_t n) -> Status {
        auto st = brokers_->ExecQueue(stop, *b, addr, q, kSendOperation, args);
        if (!st) {
          if (auto* lg = brokers_->Logger()) {
            lg->Error("failed to send async artemis message",
                      {log::Err(st.error()), log::F("iteration", n)});
          }
          return Fail(st.error());
        }
        return {};
      },
      [this, b, path = addr + "/" + q, count](const std::optional<Error>& failure) {
        core::utils::NotifyMessageDispatchResult(users_.get(), notifications_.get(),
                                                 brokers_->Logger(), b->name, path, count, failure);
      });
}

Result<std::vector<models::ArtemisMessageDto>> MessageService::ReadAllMessages(
    const CallContext& ctx, std::string_view broker, std::string_view address,
    std::string_view queue, const MessageQuery& q) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  auto value = brokers_->ExecQueue(ctx.StopToken(), *b, address, queue, "browse()", {});
  if (!value) {
    VORN_ASSIGN_OR_RETURN(
        value, brokers_->ExecQueue(ctx.StopToken(), *b, address, queue, "listMessagesAsJSON",
                                   {json::Value::String("")}));
  }
  VORN_ASSIGN_OR_RETURN(auto rows, NormalizeMessageRows(*value));
  const int64_t depth =
      q.search_depth && *q.search_depth > 0 ? *q.search_depth : kDefaultSearchDepth;
  if (static_cast<int64_t>(rows.size()) > depth) rows.resize(static_cast<size_t>(depth));
  std::vector<models::ArtemisMessageDto> out;
  for (const auto& row : rows) {
    models::ArtemisMessageDto d = MessageFromRow(row);
    if (q.search) {
      bool hit = ContainsFold(d.body.value_or(""), *q.search) ||
                 ContainsFold(d.address.value_or(""), *q.search);
      for (const auto& [k, v] : *d.headers) {
        if (ContainsFold(k, *q.search) || ContainsFold(v, *q.search)) hit = true;
      }
      if (!hit) continue;
    }
    if (q.from_date && d.timestamp && d.timestamp->instant < q.from_date->instant) continue;
    if (q.to_date && d.timestamp && d.timestamp->instant > q.to_date->instant) continue;
    if (q.from_size && *d.size < *q.from_size) continue;
    if (q.to_size && *d.size > *q.to_size) continue;
    if (q.durable && *d.durable != *q.durable) continue;
    out.push_back(std::move(d));
  }
  const bool oldest_first = q.order_by && *q.order_by == "OLDEST_FIRST";
  auto key = [](const models::ArtemisMessageDto& m) {
    return m.timestamp ? m.timestamp->instant : Instant{INT64_MIN, 0};
  };
  std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    return oldest_first ? key(a) < key(b) : key(b) < key(a);
  });
  return out;
}

Result<std::optional<models::ArtemisMessageDto>> MessageService::GetMessage(
    const CallContext& ctx, std::string_view broker, std::string_view address,
    std::string_view queue, int64_t id) const {
  VORN_ASSIGN_OR_RETURN(auto all, ReadAllMessages(ctx, broker, address, queue, MessageQuery{}));
  for (auto& m : all) {
    if (m.id.value_or(0) == id) return std::optional<models::ArtemisMessageDto>(std::move(m));
  }
  return std::optional<models::ArtemisMessageDto>();
}

}  // namespace vorn::artemis
