#include "internal/core/brokers/rabbitmq/service/message_service.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "internal/core/brokers/rabbitmq/client/stream/client.hpp"
#include "internal/core/brokers/rabbitmq/client/stream/codec.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/base/utf8.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::rabbitmq {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kIdle{3000};
constexpr std::chrono::seconds kStreamDeadline{15};
constexpr std::chrono::seconds kStreamWait{10};
constexpr std::chrono::milliseconds kStreamRpc{10000};
// How long a read that stopped at a limit looks for a next chunk.
constexpr std::chrono::milliseconds kStreamPeek{500};
constexpr uint16_t kStreamCredits = 100;
constexpr uint8_t kSubscription = 1;

int64_t NowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string ReadTag() { return "vorn-read-" + std::to_string(NowNanos()); }

std::map<std::string, json::Value> Wrapped(json::Value v) { return {{"value", std::move(v)}}; }

// Whether every text in `v` (strings, member names, at any depth) is UTF-8.
bool AllText(const json::Value& v) {
  if (v.is_string()) return utf8::Valid(v.text());
  if (v.is_array()) return std::all_of(v.array().begin(), v.array().end(), AllText);
  if (v.is_object()) {
    return std::all_of(v.object().begin(), v.object().end(), [](const json::Member& m) {
      return utf8::Valid(m.key) && AllText(m.value);
    });
  }
  return true;
}

// Marks a message whose payload, a header or a property is not UTF-8 as binary.
void MarkBinary(models::RabbitMessageDto& m) {
  bool text = utf8::Valid(m.payload.value_or(""));
  for (const auto* table : {&m.headers, &m.properties}) {
    if (!*table) continue;
    for (const auto& [name, wrapped] : **table) {
      text = text && utf8::Valid(name);
      for (const auto& [k, v] : wrapped) text = text && AllText(v);
    }
  }
  if (!text) m.binary = true;
}

bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A message's time in the local zone; one outside the years 1 to 9999, which no date-time text
// holds, reads as unset (the zero time).
Time CreatedAt(int64_t seconds, int32_t nanos) {
  constexpr int64_t kFirst = -62'135'596'800;  // 0001-01-01T00:00:00Z
  constexpr int64_t kLast = 253'402'214'400;   // 9999-12-31T00:00:00Z, a day's margin for zones
  if (seconds < kFirst + 86'400 || seconds > kLast) return Time{};
  return Time::FromUnixSeconds(seconds, nanos).Local();
}

Time FromMillis(int64_t ms) {
  int64_t s = ms / 1000, rest = ms % 1000;
  if (rest < 0) {
    rest += 1000;
    s -= 1;
  }
  return CreatedAt(s, static_cast<int32_t>(rest * 1000000));
}

}  // namespace

// ---- publishing ----

std::optional<int64_t> ParseLeadingInt(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  s.remove_prefix(i);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == 0) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + n, v);
  if (ec != std::errc()) return std::nullopt;
  if (!neg && v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  if (neg && v > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
  return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

client::PublishProperties BuildProperties(const models::RabbitMessage& m, int64_t now_seconds) {
  client::PublishProperties p;
  if (m.headers) p.headers = *m.headers;
  p.timestamp = now_seconds;
  if (m.properties) {
    auto text = [&](std::string_view key, std::string& out) {
      auto it = m.properties->find(std::string(key));
      if (it != m.properties->end() && !it->second.empty()) out = it->second;
    };
    text("contentType", p.content_type);
    text("contentEncoding", p.content_encoding);
    text("correlationId", p.correlation_id);
    text("replyTo", p.reply_to);
    text("messageId", p.message_id);
    text("type", p.type);
    text("userId", p.user_id);
    text("appId", p.app_id);
    text("expiration", p.expiration);
    auto number = [&](std::string_view key, uint8_t& out) {
      auto it = m.properties->find(std::string(key));
      if (it == m.properties->end() || it->second.empty()) return;
      if (auto v = ParseLeadingInt(it->second)) out = static_cast<uint8_t>(*v & 0xff);
    };
    number("priority", p.priority);
    number("deliveryMode", p.delivery_mode);
  }
  if (m.delivery_mode && m.delivery_mode->str() == "PERSISTENT") p.delivery_mode = 2;
  return p;
}

Result<std::string> PayloadBytes(const models::RabbitMessage& m) {
  std::string text = m.payload.value_or("");
  if (m.payload_encoding && m.payload_encoding->str() == "BASE64") {
    auto decoded = json::DecodeBase64(text);
    if (!decoded) return FailWrap("invalid base64 payload", decoded.error());
    return std::move(*decoded);
  }
  return text;
}

MessageService::MessageService(std::shared_ptr<BrokerService> brokers,
                               std::shared_ptr<QueueService> queues, std::stop_token service_ctx)
    : brokers_(std::move(brokers)),
      queues_(std::move(queues)),
      series_(std::move(service_ctx), core::utils::kMaxRunningSeries) {}

void MessageService::SetStreamDefaults(StreamDefaults d) {
  std::lock_guard lk(defaults_mu_);
  defaults_ = std::move(d);
}

Status MessageService::Send(const CallContext& ctx, std::string_view broker,
                            std::string_view publish_type, std::string_view routing_key,
                            std::string_view exchange_name,
                            const models::RabbitMessage& message) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_ASSIGN_OR_RETURN(std::string body, PayloadBytes(message));
  auto conn = BrokerService::CreateConnection(*b, ctx.StopToken());
  if (!conn) return FailWrap("create connection", conn.error());
  if (auto st = (*conn)->OpenChannel(); !st) return FailWrap("create channel", st.error());
  const client::PublishProperties props =
      BuildProperties(message, std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
  std::string exchange, key;
  if (publish_type == "EXCHANGE") {
    exchange = exchange_name.empty() ? "amq.fanout" : std::string(exchange_name);
  } else if (publish_type == "ROUTING_KEY") {
    key = routing_key.empty() ? "default" : std::string(routing_key);
  } else {
    exchange = std::string(exchange_name);
    key = std::string(routing_key);
  }
  VORN_TRY((*conn)->Publish(exchange, key, props, body));
  // The server refuses a publish (a missing exchange) by closing the channel: the close tells.
  VORN_TRY((*conn)->CloseChannel());
  (*conn)->Close();
  return {};
}

// ---- browsing ----

models::RabbitMessageDto DeliveryToDto(const client::Delivery& d, int64_t id) {
  models::RabbitMessageDto m;
  m.id = id;
  m.payload = d.body;
  m.payload_bytes = std::to_string(d.body.size());
  m.create_date_time = d.timestamp ? CreatedAt(*d.timestamp, 0) : Time{};
  m.delivery_mode = models::DeliveryMode(d.delivery_mode == 2 ? "PERSISTENT" : "NON_PERSISTENT");
  m.exchange_name = d.exchange;
  m.routing_key = d.routing_key;
  m.redelivered = d.redelivered;
  m.headers.emplace();
  for (const auto& [k, v] : d.headers) (*m.headers)[k] = Wrapped(v);
  auto& p = m.properties.emplace();
  auto text = [&](std::string_view k, const std::string& v) {
    p[std::string(k)] = Wrapped(json::Value::String(v));
  };
  text("contentType", d.content_type);
  text("contentEncoding", d.content_encoding);
  text("deliveryMode", std::to_string(d.delivery_mode));
  text("priority", std::to_string(d.priority));
  text("correlationId", d.correlation_id);
  text("replyTo", d.reply_to);
  text("messageId", d.message_id);
  text("type", d.type);
  text("userId", d.user_id);
  text("appId", d.app_id);
  text("expiration", d.expiration);
  MarkBinary(m);
  return m;
}

Result<models::RabbitMessageDto> StreamMessageToDto(std::string_view bytes, int64_t id) {
  VORN_ASSIGN_OR_RETURN(stream::Amqp10Message msg, stream::DecodeAmqp10Message(bytes));
  models::RabbitMessageDto m;
  m.id = id;
  const std::string body = msg.data.empty() ? std::string() : msg.data.front();
  m.payload = body;
  m.payload_bytes = std::to_string(body.size());
  m.delivery_mode = models::DeliveryMode("PERSISTENT");
  m.exchange_name = "";
  m.create_date_time = Time{};
  m.routing_key = "";
  m.headers.emplace();
  for (const auto& [k, v] : msg.application_properties) {
    (*m.headers)[k] = Wrapped(stream::Amqp10JSON(v));
  }
  auto& props = m.properties.emplace();
  if (msg.properties) {
    const stream::Amqp10Properties& p = *msg.properties;
    if (p.creation_time) m.create_date_time = FromMillis(*p.creation_time);
    m.routing_key = p.to.value_or("");
    auto put = [&](std::string_view k, const std::optional<std::string>& v) {
      if (v && !v->empty()) props[std::string(k)] = Wrapped(json::Value::String(*v));
    };
    auto id_text = [](const std::optional<stream::Amqp10Value>& v) -> std::optional<std::string> {
      if (!v) return std::nullopt;
      return stream::Amqp10Text(*v);
    };
    put("contentType", p.content_type);
    put("contentEncoding", p.content_encoding);
    put("correlationId", id_text(p.correlation_id));
    put("replyTo", p.reply_to);
    put("messageId", id_text(p.message_id));
  }
  MarkBinary(m);
  return m;
}

bool MatchSearch(const models::RabbitMessageDto& m, std::string_view search) {
  const std::string& payload = m.payload ? *m.payload : std::string();
  for (std::string_view w : text::AsciiWords(search)) {
    if (payload.find(w) != std::string::npos) return true;
    if (!m.headers) continue;
    for (const auto& [name, wrapped] : *m.headers) {
      if (name.find(w) != std::string::npos) return true;
      auto it = wrapped.find("value");
      if (it != wrapped.end() && it->second.is_string() &&
          it->second.text().find(w) != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

bool MatchesFilter(const models::RabbitMessageDto& m, const ReadFilter& f) {
  if (f.search && !f.search->empty() && !MatchSearch(m, *f.search)) return false;
  if (m.create_date_time) {
    if (f.from_date && m.create_date_time->instant < f.from_date->instant) return false;
    if (f.to_date && m.create_date_time->instant > f.to_date->instant) return false;
  }
  if (m.payload_bytes) {
    if (auto size = ParseLeadingInt(*m.payload_bytes)) {
      if (f.from_size && !(*size > *f.from_size)) return false;
      if (f.to_size && !(*size < *f.to_size)) return false;
    }
  }
  return true;
}

models::RabbitMessagesResponseDto PaginateMessages(std::vector<models::RabbitMessageDto> list,
                                                   std::optional<int64_t> page,
                                                   std::optional<int64_t> per_page,
                                                   const std::optional<std::string>& order_by) {
  const bool oldest = order_by && *order_by == "OLDEST_FIRST";
  auto at = [](const models::RabbitMessageDto& m) {
    return m.create_date_time ? m.create_date_time->instant : kZeroInstant;
  };
  // By the time a message carries (one without a time before all with one), then by its place in
  // the queue (or stream): messages without times keep the queue's order.
  auto timed = [&](const models::RabbitMessageDto& m) { return at(m) != Time{}.instant; };
  auto before = [&](const models::RabbitMessageDto& a, const models::RabbitMessageDto& b) {
    if (timed(a) != timed(b)) return timed(b);
    if (at(a) != at(b)) return at(a) < at(b);
    return a.id.value_or(0) < b.id.value_or(0);
  };
  std::stable_sort(list.begin(), list.end(),
                   [&](const auto& a, const auto& b) { return oldest ? before(a, b) : before(b, a); });
  int64_t p = page && *page > 0 ? *page : 1;
  int64_t size = per_page && *per_page > 0 ? *per_page : 10;
  const auto n = static_cast<int64_t>(list.size());
  if (page == -1 && per_page == -1) {
    p = 1;
    size = n > 0 ? n : 1;
  }
  models::RabbitMessagesResponseDto out;
  out.page_count = n == 0 ? 0 : n / size + (n % size != 0 ? 1 : 0);
  out.messages.emplace();
  int64_t start = 0;
  if (__builtin_mul_overflow(p - 1, size, &start) || start >= n) return out;
  const int64_t stop = n - start < size ? n : start + size;
  out.messages->assign(std::make_move_iterator(list.begin() + start),
                       std::make_move_iterator(list.begin() + stop));
  return out;
}

std::optional<std::string> DeliveryLimitWarning(const models::RabbitQueueReviewDto& review) {
  if (!review.delivery_limit || !review.type || !IEquals(*review.type, "quorum")) {
    return std::nullopt;
  }
  return fmt::format(
      "this read counts as a delivery of every message it sees: the queue's delivery limit is {}, "
      "and a message delivered more often is dropped or dead-lettered",
      *review.delivery_limit);
}

static models::RabbitReadCutDto Cut(std::string_view limit, int64_t value) {
  models::RabbitReadCutDto c;
  c.limit = std::string(limit);
  c.value = value;
  return c;
}

Result<ReadOutcome> MessageService::ConsumeMessages(const CallContext& ctx,
                                                    const models::RabbitQueueReviewDto& review,
                                                    std::string_view broker, std::string_view queue,
                                                    std::optional<int64_t> max_count,
                                                    const ReadFilter& filter,
                                                    std::optional<int64_t> only) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  auto conn = BrokerService::CreateConnection(*b, ctx.StopToken());
  if (!conn) return FailWrap("create connection", conn.error());
  client::Connection& c = **conn;
  if (auto st = c.OpenChannel(); !st) return FailWrap("create channel", st.error());
  auto ready = c.InspectQueue(queue);
  if (!ready) return FailWrap("inspect queue", ready.error());
  int64_t target = *ready;
  if (target == 0 && review.messages_count.value_or(0) > 0) target = *review.messages_count;
  ReadOutcome out;
  if (auto w = DeliveryLimitWarning(review)) out.warnings.push_back(std::move(*w));
  if (target == 0) return out;
  if (max_count && *max_count > 0 && *max_count < target) target = *max_count;
  (void)c.Qos(static_cast<uint16_t>(std::min(target, kMaxPrefetch)));
  const std::string tag = ReadTag();
  if (auto st = c.Consume(queue, tag, false); !st) return FailWrap("consume", st.error());
  int64_t received = 0;
  size_t kept_bytes = 0;
  while (received < target) {
    if (ctx.Stopped()) return Fail(Error::Wrap("read messages", kErrCanceled));
    auto next = c.NextDelivery(kIdle);
    if (!next) return FailWrap("read messages", next.error());
    if (!*next) break;  // the idle time passed: the queue gave what it had
    ++received;
    if (only && received != *only) continue;
    models::RabbitMessageDto dto = DeliveryToDto(**next, received);
    if (!MatchesFilter(dto, filter)) continue;
    kept_bytes += (*next)->body.size();
    out.messages.push_back(std::move(dto));
    if (kept_bytes >= kMaxReadBytes && received < target) {
      out.cut = Cut("BYTES", static_cast<int64_t>(kMaxReadBytes));
      break;
    }
  }
  (void)c.Cancel(tag);
  c.Close();  // nothing was acknowledged: the broker puts every delivered message back
  return out;
}

Result<stream::ClientParams> StreamConnectionParams(const RabbitBroker& b,
                                                    const StreamDefaults& d) {
  auto addr = client::ParseAMQPURL(b.url);
  if (!addr) return FailWrap("stream connection params", addr.error());
  stream::ClientParams t;
  t.host = addr->host;
  t.tls = b.url.rfind("amqps://", 0) == 0;
  t.port = t.tls ? 5551 : 5552;
  t.vhost = !b.vhost.empty() ? b.vhost : (!addr->vhost.empty() ? addr->vhost : "/");
  t.username = !b.username.empty() ? b.username : d.username;
  t.password = !b.password.empty() ? b.password : d.password;
  return t;
}

namespace {

// The offset of the stream's last message, read from the last chunk a subscription at "last"
// delivers within `until`; none for an empty stream.
Result<std::optional<uint64_t>> LastOffset(stream::Client& c, std::string_view queue,
                                           const std::string& name,
                                           std::chrono::steady_clock::time_point until,
                                           std::stop_token stop) {
  constexpr uint8_t kProbe = kSubscription + 1;
  if (auto st = c.Subscribe(kProbe, queue, {stream::kOffsetLast, 0}, 1, name, stop); !st) {
    return FailWrap("create stream consumer", st.error());
  }
  std::optional<uint64_t> last;
  while (!last) {
    auto next = c.Next(until, stop);
    if (!next) return FailWrap("read stream", next.error());
    if (!*next) break;
    auto header = stream::ReadChunkHeader((*next)->chunk);
    if (header && header->type == 0 && header->records > 0) {
      last = header->first_offset + header->records - 1;
    } else {
      (void)c.Credit(kProbe, 1, stop);
    }
  }
  if (auto st = c.Unsubscribe(kProbe, stop); !st) return FailWrap("read stream", st.error());
  return last;
}

}  // namespace

Result<ReadOutcome> MessageService::ConsumeStreamMessages(const CallContext& ctx,
                                                          std::string_view broker,
                                                          std::string_view queue,
                                                          std::optional<int64_t> max_count,
                                                          const ReadFilter& filter,
                                                          bool newest) const {
  const auto deadline = Clock::now() + kStreamDeadline;
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  StreamDefaults defaults;
  {
    std::lock_guard lk(defaults_mu_);
    defaults = defaults_;
  }
  VORN_ASSIGN_OR_RETURN(stream::ClientParams p, StreamConnectionParams(*b, defaults));
  if (p.username.empty() || p.password.empty()) {
    return Fail(
        "create stream environment: authentication failure: the broker has no user name and "
        "password and no default stream credentials are set");
  }
  const size_t limit =
      static_cast<size_t>(max_count && *max_count > 0 ? *max_count : kDefaultStreamLimit);
  // The read ends at the caller's stop or the deadline, whichever comes first.
  std::stop_source stop;
  std::stop_callback on_stop(ctx.StopToken(), [&] { stop.request_stop(); });
  auto timed_out = [&]() -> Error {
    return Error::Wrap("stream operation timeout",
                       ctx.Stopped() ? kErrCanceled : Error("context deadline exceeded"));
  };
  p.timeout = std::min<std::chrono::milliseconds>(
      kStreamRpc, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  const std::string name = ReadTag();
  p.connection_name = name;
  auto client = stream::Client::Connect(p, stop.get_token());
  if (!client) {
    if (ctx.Stopped() || Clock::now() >= deadline) return Fail(timed_out());
    return FailWrap("create stream environment", client.error());
  }
  stream::Client& c = **client;
  ReadOutcome out;
  // The newest first: the read begins where the newest `limit` messages do, found from the last
  // chunk's place.
  stream::OffsetSpec from;
  bool older = false;
  if (newest) {
    VORN_ASSIGN_OR_RETURN(std::optional<uint64_t> last,
                          LastOffset(c, queue, name, std::min(deadline, Clock::now() + kStreamPeek),
                                     stop.get_token()));
    if (!last) {
      c.Close();
      return out;
    }
    if (*last + 1 > limit) {
      from = {stream::kOffsetAt, *last + 1 - limit};
      older = true;
    }
  }
  if (auto st = c.Subscribe(kSubscription, queue, from, kStreamCredits, name, stop.get_token());
      !st) {
    return FailWrap("create stream consumer", st.error());
  }
  const auto wait_end = std::min(deadline, Clock::now() + kStreamWait);
  int64_t position = 1;
  size_t kept_bytes = 0;
  // Set when the read stopped at a limit with messages of the last chunk left over.
  bool left_over = false;
  auto full = [&] { return out.messages.size() >= limit || kept_bytes >= kMaxReadBytes; };
  while (!full()) {
    if (ctx.Stopped()) {
      c.Close();
      return Fail(timed_out());
    }
    auto next = c.Next(wait_end, stop.get_token());
    if (!next) {
      c.Close();
      if (ctx.Stopped()) return Fail(timed_out());
      return FailWrap("read stream", next.error());
    }
    if (!*next) break;  // the wait is over
    if ((*next)->subscription != kSubscription) continue;  // left from finding the last chunk
    if (auto header = stream::ReadChunkHeader((*next)->chunk)) {
      position = static_cast<int64_t>(header->first_offset) + 1;
    }
    auto chunk = stream::ReadChunk((*next)->chunk);
    if (!chunk) {
      // An unreadable chunk is named; the messages before and after it are kept, and the
      // positions after it count its messages.
      auto header = stream::ReadChunkHeader((*next)->chunk);
      out.warnings.push_back(
          header ? fmt::format("the chunk at offset {} ({} messages) could not be read: {}",
                               header->first_offset, header->records, chunk.error().Text())
                 : fmt::format("a chunk could not be read: {}", chunk.error().Text()));
      if (header && header->type == 0) position += header->records;
    } else if (chunk->type == 0) {
      // The batches that could not be read, named where they stood before message `i`.
      size_t skip = 0;
      auto skipped_before = [&](size_t i) {
        for (; skip < chunk->skipped.size() && chunk->skipped[skip].at <= i; ++skip) {
          const stream::SkippedBatch& k = chunk->skipped[skip];
          out.warnings.push_back(fmt::format(
              "a batch of {} messages in the chunk at offset {} could not be read (positions {} "
              "to {}): {}",
              k.count, chunk->first_offset, position, position + k.count - 1, k.error));
          position += k.count;
        }
      };
      for (size_t i = 0; i <= chunk->messages.size(); ++i) {
        if (full()) {
          left_over = i < chunk->messages.size() || skip < chunk->skipped.size();
          break;
        }
        skipped_before(i);
        if (i == chunk->messages.size()) break;
        const std::string& bytes = chunk->messages[i];
        if (from.type == stream::kOffsetAt && static_cast<uint64_t>(position) <= from.value) {
          ++position;  // a chunk is delivered whole: those before the read's start are passed
          continue;
        }
        auto dto = StreamMessageToDto(bytes, position);
        if (!dto) {
          c.Close();
          return Fail(Error::Wrap(fmt::format("read stream message {}", position), dto.error()));
        }
        ++position;
        if (!MatchesFilter(*dto, filter)) continue;
        kept_bytes += bytes.size();
        out.messages.push_back(std::move(*dto));
      }
    }
    if (!full()) (void)c.Credit(kSubscription, 1, stop.get_token());
  }
  if (full() && !left_over) {
    // Stopped at a chunk's end: a chunk already on its way tells that more follow.
    auto more = c.Next(std::min(wait_end, Clock::now() + kStreamPeek), stop.get_token());
    if (more && *more) {
      auto header = stream::ReadChunkHeader((**more).chunk);
      left_over = header && header->type == 0 && header->records > 0;
    }
  }
  if (left_over || older) {
    out.cut = kept_bytes >= kMaxReadBytes ? Cut("BYTES", static_cast<int64_t>(kMaxReadBytes))
                                          : Cut("COUNT", static_cast<int64_t>(limit));
  }
  (void)c.Unsubscribe(kSubscription, {});
  c.Close();
  return out;
}

Result<ReadOutcome> MessageService::Read(const CallContext& ctx, std::string_view broker,
                                         std::string_view queue, std::optional<int64_t> max_count,
                                         const ReadFilter& filter, bool newest) const {
  auto review = queues_->GetReview(ctx.StopToken(), broker, queue);
  if (!review) return FailWrap("get queue", review.error());
  if (review->type && IEquals(*review->type, "stream")) {
    return ConsumeStreamMessages(ctx, broker, queue, max_count, filter, newest);
  }
  return ConsumeMessages(ctx, *review, broker, queue, max_count, filter);
}

namespace {
// Any order but OLDEST_FIRST lists the newest first.
bool NewestFirst(const std::optional<std::string>& order_by) {
  return !order_by || *order_by != "OLDEST_FIRST";
}

models::RabbitMessagesResponseDto Answer(ReadOutcome read, std::optional<int64_t> page,
                                         std::optional<int64_t> per_page,
                                         const std::optional<std::string>& order_by) {
  auto out = PaginateMessages(std::move(read.messages), page, per_page, order_by);
  out.cut = std::move(read.cut);
  if (!read.warnings.empty()) out.warnings = std::move(read.warnings);
  return out;
}
}  // namespace

Result<models::RabbitMessagesResponseDto> MessageService::GetMessages(
    const CallContext& ctx, std::string_view broker, std::string_view queue,
    std::optional<int64_t> max_count, const ReadFilter& filter, std::optional<int64_t> page,
    std::optional<int64_t> per_page, const std::optional<std::string>& order_by) const {
  VORN_ASSIGN_OR_RETURN(ReadOutcome read,
                        Read(ctx, broker, queue, max_count, filter, NewestFirst(order_by)));
  return Answer(std::move(read), page, per_page, order_by);
}

Result<models::RabbitMessagesResponseDto> MessageService::GetAllMessages(
    const CallContext& ctx, std::string_view broker, std::string_view queue,
    const ReadFilter& filter, const std::optional<std::string>& order_by) const {
  VORN_ASSIGN_OR_RETURN(ReadOutcome read,
                        Read(ctx, broker, queue, std::nullopt, filter, NewestFirst(order_by)));
  return Answer(std::move(read), -1, -1, order_by);
}

Result<models::RabbitMessageDto> MessageService::Get(const CallContext& ctx,
                                                     std::string_view broker,
                                                     std::string_view queue, int64_t id) const {
  auto review = queues_->GetReview(ctx.StopToken(), broker, queue);
  if (!review) return FailWrap("get queue", review.error());
  if (review->type && IEquals(*review->type, "stream")) {
    return Fail("stream queues not supported for get by id");
  }
  VORN_ASSIGN_OR_RETURN(ReadOutcome read,
                        ConsumeMessages(ctx, *review, broker, queue, id, ReadFilter{}, id));
  for (auto& m : read.messages) {
    if (m.id == id) return std::move(m);
  }
  return Fail("message by id not found");
}

}  // namespace vorn::rabbitmq
