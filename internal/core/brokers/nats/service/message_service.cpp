#include "internal/core/brokers/nats/service/message_service.hpp"

#include <algorithm>

#include "internal/core/brokers/nats/service/convert.hpp"
#include "internal/core/brokers/series_count.hpp"
#include "internal/core/brokers/template_fill.hpp"
#include "internal/core/service/params/generators.hpp"
#include "internal/core/service/params/message_params.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/utils/dispatch_notification.hpp"
#include "internal/core/utils/interval.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/base/utf8.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::nats {
namespace {

constexpr std::string_view kMsgIdHeader = "Nats-Msg-Id";
constexpr int kBatch = 1000;

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The header map (values joined by ","), the id and the size of a message.
void FillHeadersAndSize(models::NatsMessageDto& d, const client::Headers& headers,
                        const std::string& header_fault, const std::string& data) {
  if (!header_fault.empty()) d.header_error = header_fault;
  int64_t size = static_cast<int64_t>(data.size());
  if (!headers.empty()) {
    std::map<std::string, std::string> map;
    for (const auto& [name, values] : headers) {
      std::string joined;
      for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) joined += ',';
        joined += values[i];
      }
      size += static_cast<int64_t>(name.size() + joined.size());
      map[name] = std::move(joined);
    }
    if (auto it = headers.find(std::string(kMsgIdHeader));
        it != headers.end() && !it->second.empty() && !it->second.front().empty()) {
      d.id = it->second.front();
    }
    d.headers = std::move(map);
  }
  d.payload = data;
  d.payload_size = static_cast<int64_t>(data.size());
  bool valid = utf8::Valid(data);
  for (const auto& [name, values] : headers) {
    for (const auto& v : values) valid = valid && utf8::Valid(name) && utf8::Valid(v);
  }
  if (!valid) d.binary = true;
  d.size = size;
}

std::vector<std::string> Tokens(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    out.emplace_back(s.substr(start, dot == std::string_view::npos ? s.npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

}  // namespace

bool MatchSearch(const models::NatsMessageDto& m, std::string_view search) {
  const std::string payload = m.payload.value_or("");
  for (std::string_view w : text::AsciiWords(search)) {
    if (payload.find(w) != std::string::npos) return true;
    if (!m.headers) continue;
    for (const auto& [name, value] : *m.headers) {
      if (EqualFold(name, kMsgIdHeader)) continue;
      if (name.find(w) != std::string::npos || value.find(w) != std::string::npos) return true;
    }
  }
  return false;
}

bool SubjectMatchesStreamSubject(std::string_view stream_subject, std::string_view subject) {
  if (stream_subject == subject) return true;
  const auto want = Tokens(stream_subject);
  const auto have = Tokens(subject);
  for (size_t i = 0; i < want.size(); ++i) {
    if (i >= have.size()) return false;
    if (want[i] == ">") return true;
    if (want[i] != "*" && want[i] != have[i]) return false;
  }
  return have.size() == want.size();
}

models::NatsMessagesResponseDto PaginateNatsMessageDtos(
    const std::vector<models::NatsMessageDto>& list, std::optional<int64_t> page,
    std::optional<int64_t> per_page) {
  return PagedResponse<models::NatsMessagesResponseDto>(list, page, per_page);
}

Result<std::vector<models::NatsMessageDto>> MessageService::GetAll(
    std::stop_token ctx, const std::string& broker, const std::string& stream,
    const BrowseQuery& q, std::optional<models::NatsReadCutDto>* cut) {
  const std::string subject =
      q.subscribe_subject && !q.subscribe_subject->empty() ? *q.subscribe_subject : ">";
  // A whole-stream read is held in memory: the depth is capped.
  const int64_t depth = std::min(q.search_depth.value_or(10000), max_depth_);
  if (depth <= 0) return std::vector<models::NatsMessageDto>{};
  VORN_TRY(CheckName("stream name", stream));
  VORN_TRY(CheckSubject("subscribe subject", subject, true));
  if (q.durable_name && !q.durable_name->empty()) {
    VORN_TRY(CheckName("durable name", *q.durable_name));
  }
  VORN_ASSIGN_OR_RETURN(auto conn, broker_->GetConnectionByName(ctx, broker));
  const bool oldest_first = q.order && *q.order == "OLDEST_FIRST";
  client::PullRead read{.stream = stream,
                        .subject = subject,
                        .durable = q.durable_name.value_or(""),
                        .want = depth,
                        .batch = static_cast<int>(std::min<int64_t>(depth, kBatch))};
  // The stream's extent: newest first reads the last `depth` sequences, and a read that reaches
  // fewer messages than the stream holds says so.
  VORN_ASSIGN_OR_RETURN(json::Value info, conn->Api(ctx, "STREAM.INFO." + stream, ""));
  const json::Value* state = info.Find("state");
  const int64_t held = state ? IntAt(*state, "messages") : 0;
  const int64_t first = state ? IntAt(*state, "first_seq") : 0;
  const int64_t last = state ? IntAt(*state, "last_seq") : 0;
  if (!oldest_first && read.durable.empty() && last - depth + 1 > first && first > 0) {
    read.start_seq = static_cast<uint64_t>(last - depth + 1);
  }
  if (cut != nullptr && held > depth) {
    models::NatsReadCutDto c;
    c.limit = "DEPTH";
    c.value = depth;
    c.stream_messages = held;
    *cut = std::move(c);
  }
  VORN_ASSIGN_OR_RETURN(auto delivered, conn->Pull(ctx, read));
  std::vector<models::NatsMessageDto> out;
  for (auto& m : delivered) {
    if (!m.has_metadata) continue;
    models::NatsMessageDto d;
    if (!m.consumer.empty()) d.consumer_name = m.consumer;
    d.consumer_seq = m.consumer_seq;
    FillHeadersAndSize(d, m.headers, m.header_fault, m.data);
    if (!m.reply.empty()) d.reply_to = m.reply;
    if (!m.stream.empty()) d.stream_name = m.stream;
    d.stream_seq = m.stream_seq;
    d.subject = m.subject;
    if (!m.subject.empty()) d.subscription_subject = m.subject;
    d.timestamp = m.timestamp;
    if (q.search && !q.search->empty() && !MatchSearch(d, *q.search)) continue;
    if (q.from_date && !(q.from_date->instant < d.timestamp->instant)) continue;
    if (q.to_date && !(d.timestamp->instant < q.to_date->instant)) continue;
    if (q.from_size && !(*d.size > *q.from_size)) continue;
    if (q.to_size && !(*d.size < *q.to_size)) continue;
    out.push_back(std::move(d));
  }
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    const Instant ta = a.timestamp.value_or(Time{}).instant;
    const Instant tb = b.timestamp.value_or(Time{}).instant;
    return oldest_first ? ta < tb : tb < ta;
  });
  return out;
}

Result<models::NatsMessageDto> MessageService::GetBySequence(std::stop_token ctx,
                                                             const std::string& broker,
                                                             const std::string& stream,
                                                             int64_t seq) {
  VORN_TRY(CheckName("stream name", stream));
  VORN_ASSIGN_OR_RETURN(auto conn, broker_->GetConnectionByName(ctx, broker));
  VORN_ASSIGN_OR_RETURN(auto m, conn->GetMessage(ctx, stream, static_cast<uint64_t>(seq)));
  models::NatsMessageDto d;
  FillHeadersAndSize(d, m.headers, m.header_fault, m.data);
  if (!stream.empty()) d.stream_name = stream;
  d.stream_seq = m.seq;
  d.subject = m.subject;
  d.timestamp = m.time;
  return d;
}

Result<models::NatsSendMessage> MessageService::FillMessageParams(
    const models::NatsSendMessage& m) {
  const auto values = core::params::MessageParamValues(params_.get(), m.params);
  models::NatsSendMessage out = m;
  VORN_TRY(core::brokers::FillAll(values, out.payload, out.headers));
  return out;
}

namespace {

client::OutgoingMessage BuildMessage(const std::string& subject, const models::NatsSendMessage& m) {
  client::OutgoingMessage out;
  out.subject = subject;
  out.data = m.payload.value_or("");
  if (m.headers) {
    for (const auto& [name, value] : *m.headers) {
      if (name != kMsgIdHeader) out.headers.emplace_back(name, value);
    }
  }
  return out;
}

// The message with a fresh id, in its header and as the publish's message id.
Status PublishOne(std::stop_token stop, const client::Connection& conn, client::OutgoingMessage msg,
                  const std::string& stream) {
  const std::string id = core::params::RandomUuid();
  msg.headers.emplace_back(std::string(kMsgIdHeader), id);
  return conn.Publish(stop, msg, stream, id);
}

}  // namespace

Status MessageService::Send(std::stop_token ctx, const std::string& broker,
                            const std::string& stream, const std::optional<std::string>& subject,
                            const std::optional<std::string>& /*reply_to*/,
                            const std::optional<models::NatsSendMessage>& message) {
  // The stream's acknowledgement answers the publish on a reply subject of its own, so a
  // caller's reply subject cannot reach the stored message and is not sent.
  if (!message) return Fail("message body is required");
  if (stream.empty()) return Fail("streamName is required");
  if (!subject || subject->empty()) return Fail("subjectName is required");
  VORN_TRY(CheckName("stream name", stream));
  VORN_TRY(CheckSubject("subject name", *subject, false));
  const int64_t count = message->iteration && *message->iteration > 1 ? *message->iteration : 1;
  VORN_TRY(core::brokers::CheckSeriesCount(count, series_));
  // The headers are checked as they will be sent, with their placeholders filled.
  VORN_ASSIGN_OR_RETURN(const models::NatsSendMessage filled, FillMessageParams(*message));
  if (filled.headers) {
    for (const auto& [name, value] : *filled.headers) VORN_TRY(CheckHeader(name, value));
  }
  VORN_ASSIGN_OR_RETURN(auto conn, broker_->GetConnectionByName(ctx, broker));
  VORN_ASSIGN_OR_RETURN(json::Value info, conn->Api(ctx, "STREAM.INFO." + stream, ""));
  bool in_stream = false;
  if (const json::Value* cfg = info.Find("config"); cfg != nullptr) {
    if (const json::Value* subjects = cfg->Find("subjects");
        subjects != nullptr && subjects->is_array()) {
      for (const json::Value& s : subjects->array()) {
        if (s.is_string() && SubjectMatchesStreamSubject(s.text(), *subject)) {
          in_stream = true;
          break;
        }
      }
    }
  }
  if (!in_stream) return Failf("subject not found in stream: {}", *subject);
  const client::OutgoingMessage msg = BuildMessage(*subject, filled);
  VORN_TRY(PublishOne(ctx, *conn, msg, stream));
  auto interval = core::utils::ParseFlexibleInterval(
      message->interval ? std::optional<std::string_view>(*message->interval) : std::nullopt);
  std::chrono::nanoseconds wait{0};
  if (!interval) {
    broker_->Log().Warn(
        "failed to parse nats message interval",
        {log::F("broker", broker), log::F("stream", stream), log::F("subject", *subject),
         log::F("interval", message->interval.value_or("")), log::Err(interval.error())});
  } else {
    wait = *interval;
  }
  if (count == 1) return {};
  return series_.Start(
      count, wait,
      [this, conn, msg, stream](std::stop_token stop, int64_t n) -> Status {
        if (auto st = PublishOne(stop, *conn, msg, stream); !st) {
          broker_->Log().Error("nats async publish failed",
                               {log::F("iteration", n), log::Err(st.error())});
          return st;
        }
        return {};
      },
      [this, broker, path = stream + "/" + msg.subject,
       count](const std::optional<Error>& failure) {
        core::utils::NotifyMessageDispatchResult(users_.get(), notifications_.get(), logger_,
                                                 broker, path, count, failure);
      });
}

}  // namespace vorn::nats
