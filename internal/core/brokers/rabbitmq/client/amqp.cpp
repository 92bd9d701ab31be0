#include "internal/core/brokers/rabbitmq/client/amqp.hpp"

#include <amqp.h>
#include <amqp_ssl_socket.h>
#include <amqp_tcp_socket.h>
#include <openssl/ssl.h>
#include <sys/time.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <vector>

#include "internal/core/security/tlsconfig/tls_apply.hpp"
#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::rabbitmq::client {

struct Connection::State {
  amqp_connection_state_t conn = nullptr;
  bool conn_open = false;
  bool channel_open = false;
  std::chrono::milliseconds limit{10000};  // of each call
};

namespace {

constexpr amqp_channel_t kChannel = 1;

amqp_bytes_t Bytes(std::string_view s) {
  amqp_bytes_t b;
  b.len = s.size();
  b.bytes = const_cast<char*>(s.data());
  return b;
}

std::string Text(amqp_bytes_t b) { return std::string(static_cast<const char*>(b.bytes), b.len); }

// The broker's refusal or the library's failure as a text; a closed channel or connection is
// acknowledged and marked closed.
Error ReplyError(Connection::State& s, const amqp_rpc_reply_t& r) {
  switch (r.reply_type) {
    case AMQP_RESPONSE_NORMAL:
      return Error("no error");
    case AMQP_RESPONSE_NONE:
      return Error("missing RPC reply type");
    case AMQP_RESPONSE_LIBRARY_EXCEPTION:
      if (r.library_error == AMQP_STATUS_TIMEOUT || r.library_error == AMQP_STATUS_SOCKET_ERROR ||
          r.library_error == AMQP_STATUS_CONNECTION_CLOSED ||
          r.library_error == AMQP_STATUS_SSL_ERROR) {
        s.conn_open = false;
        s.channel_open = false;
      }
      return Error(amqp_error_string2(r.library_error));
    case AMQP_RESPONSE_SERVER_EXCEPTION:
      if (r.reply.id == AMQP_CONNECTION_CLOSE_METHOD) {
        auto* m = static_cast<amqp_connection_close_t*>(r.reply.decoded);
        amqp_connection_close_ok_t ok{};
        amqp_send_method(s.conn, 0, AMQP_CONNECTION_CLOSE_OK_METHOD, &ok);
        s.conn_open = false;
        s.channel_open = false;
        return Error(
            fmt::format("Exception ({}) Reason: {}", m->reply_code, Quote(Text(m->reply_text))));
      }
      if (r.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
        auto* m = static_cast<amqp_channel_close_t*>(r.reply.decoded);
        amqp_channel_close_ok_t ok{};
        amqp_send_method(s.conn, kChannel, AMQP_CHANNEL_CLOSE_OK_METHOD, &ok);
        s.channel_open = false;
        return Error(
            fmt::format("Exception ({}) Reason: {}", m->reply_code, Quote(Text(m->reply_text))));
      }
      return Error(fmt::format("unexpected server method 0x{:08X}", r.reply.id));
  }
  return Error("unknown AMQP reply");
}

Status Check(Connection::State& s) {
  amqp_rpc_reply_t r = amqp_get_rpc_reply(s.conn);
  if (r.reply_type == AMQP_RESPONSE_NORMAL) return {};
  return Fail(ReplyError(s, r));
}

// An argument table over JSON members; texts are kept alive by the builder.
class TableBuilder {
 public:
  // No arguments give the empty table.
  Result<amqp_table_t> Build(const std::optional<Arguments>& given) {
    if (!given) return amqp_empty_table;
    const Arguments& args = *given;
    amqp_table_t t{};
    auto& entries = entries_.emplace_back(args.size());
    size_t i = 0;
    for (const auto& [k, v] : args) {
      entries[i].key = Bytes(Keep(k));
      VORN_TRY(Value(v, entries[i].value));
      ++i;
    }
    t.num_entries = static_cast<int>(entries.size());
    t.entries = entries.empty() ? nullptr : entries.data();
    return t;
  }

 private:
  const std::string& Keep(std::string s) { return texts_.emplace_back(std::move(s)); }

  Status Value(const json::Value& v, amqp_field_value_t& out) {
    switch (v.kind()) {
      case json::Kind::kNull:
        out.kind = AMQP_FIELD_KIND_VOID;
        return {};
      case json::Kind::kBool:
        out.kind = AMQP_FIELD_KIND_BOOLEAN;
        out.value.boolean = v.bool_value() ? 1 : 0;
        return {};
      case json::Kind::kNumber: {
        double d = 0;
        const std::string& t = v.text();
        std::from_chars(t.data(), t.data() + t.size(), d);
        out.kind = AMQP_FIELD_KIND_F64;
        out.value.f64 = d;
        return {};
      }
      case json::Kind::kString:
        out.kind = AMQP_FIELD_KIND_UTF8;
        out.value.bytes = Bytes(Keep(v.text()));
        return {};
      case json::Kind::kArray: {
        auto& items = values_.emplace_back(v.array().size());
        for (size_t i = 0; i < items.size(); ++i) VORN_TRY(Value(v.array()[i], items[i]));
        out.kind = AMQP_FIELD_KIND_ARRAY;
        out.value.array.num_entries = static_cast<int>(items.size());
        out.value.array.entries = items.empty() ? nullptr : items.data();
        return {};
      }
      case json::Kind::kObject:
        break;
    }
    return Fail("table field: unsupported value of type map[string]interface {}");
  }

  std::deque<std::string> texts_;
  std::deque<std::vector<amqp_table_entry_t>> entries_;
  std::deque<std::vector<amqp_field_value_t>> values_;
};

json::Value FieldJSON(const amqp_field_value_t& v, int depth = 0);

json::Value TableJSON(const amqp_table_t& t, int depth) {
  json::Value out = json::Value::MakeObject();
  for (int i = 0; i < t.num_entries; ++i) {
    out.Set(Text(t.entries[i].key), FieldJSON(t.entries[i].value, depth + 1));
  }
  return out;
}

// A header value in its JSON form: numbers as numbers, texts and byte strings as texts, tables as
// objects, arrays as lists; nesting deeper than 32 levels is cut off as null.
json::Value FieldJSON(const amqp_field_value_t& v, int depth) {
  if (depth > 32) return json::Value();
  switch (v.kind) {
    case AMQP_FIELD_KIND_BOOLEAN:
      return json::Value::Bool(v.value.boolean != 0);
    case AMQP_FIELD_KIND_I8:
      return json::Value::Int(v.value.i8);
    case AMQP_FIELD_KIND_U8:
      return json::Value::Int(v.value.u8);
    case AMQP_FIELD_KIND_I16:
      return json::Value::Int(v.value.i16);
    case AMQP_FIELD_KIND_U16:
      return json::Value::Int(v.value.u16);
    case AMQP_FIELD_KIND_I32:
      return json::Value::Int(v.value.i32);
    case AMQP_FIELD_KIND_U32:
      return json::Value::Int(v.value.u32);
    case AMQP_FIELD_KIND_I64:
      return json::Value::Int(v.value.i64);
    case AMQP_FIELD_KIND_U64:
    case AMQP_FIELD_KIND_TIMESTAMP:
      return json::Value::Number(std::to_string(v.value.u64));
    case AMQP_FIELD_KIND_F32:
      if (auto t = json::FormatFloat32(v.value.f32)) return json::Value::Number(*t);
      return json::Value();
    case AMQP_FIELD_KIND_F64:
      if (auto t = json::FormatFloat64(v.value.f64)) return json::Value::Number(*t);
      return json::Value();
    case AMQP_FIELD_KIND_DECIMAL: {
      // value / 10^decimals, written exactly.
      std::string digits = std::to_string(v.value.decimal.value);
      int places = v.value.decimal.decimals;
      if (places > 0) {
        while (static_cast<int>(digits.size()) <= places) digits.insert(0, "0");
        digits.insert(digits.size() - places, ".");
      }
      return json::Value::Number(digits);
    }
    case AMQP_FIELD_KIND_UTF8:
    case AMQP_FIELD_KIND_BYTES:
      return json::Value::String(Text(v.value.bytes));
    case AMQP_FIELD_KIND_ARRAY: {
      json::Value out = json::Value::MakeArray();
      for (int i = 0; i < v.value.array.num_entries; ++i) {
        out.array().push_back(FieldJSON(v.value.array.entries[i], depth + 1));
      }
      return out;
    }
    case AMQP_FIELD_KIND_TABLE:
      return TableJSON(v.value.table, depth);
    default:
      return json::Value();
  }
}

struct timeval TimeVal(std::chrono::milliseconds d) {
  struct timeval tv;
  tv.tv_sec = static_cast<time_t>(d.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((d.count() % 1000) * 1000);
  return tv;
}

}  // namespace

Result<AMQPAddress> ParseAMQPURL(std::string_view raw) {
  std::string url(raw);
  if (url.rfind("amqp://", 0) != 0 && url.rfind("amqps://", 0) != 0) url = "amqp://" + url;
  AMQPAddress out;
  std::string_view rest = url;
  if (rest.rfind("amqps://", 0) == 0) {
    out.tls = true;
    rest.remove_prefix(8);
  } else {
    rest.remove_prefix(7);
  }
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view path;
  if (end != std::string_view::npos && rest[end] == '/') {
    path = rest.substr(end);
    path = path.substr(0, path.find_first_of("?#"));
  }
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view info = authority.substr(0, at);
    size_t colon = info.find(':');
    VORN_ASSIGN_OR_RETURN(out.username, http::PathUnescape(info.substr(0, colon)));
    if (colon != std::string_view::npos) {
      VORN_ASSIGN_OR_RETURN(out.password, http::PathUnescape(info.substr(colon + 1)));
    }
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return Fail("missing ']' in host");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after[0] == ':') port = after.substr(1);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  for (char c : port) {
    if (c < '0' || c > '9')
      return Failf("invalid port {} after host", Quote(std::string(":") + std::string(port)));
  }
  out.host = host.empty() ? "localhost" : std::string(host);
  out.port = out.tls ? 5671 : 5672;
  if (!port.empty()) {
    int p = 0;
    auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (ec == std::errc() && ptr == port.data() + port.size()) out.port = p;
  }
  VORN_ASSIGN_OR_RETURN(std::string decoded, http::PathUnescape(path));
  if (!decoded.empty() && decoded[0] == '/') decoded.erase(0, 1);
  out.vhost = std::move(decoded);
  return out;
}

std::string DialVhost(std::string_view given, std::string_view from_url) {
  std::string v(!given.empty() ? given : (!from_url.empty() ? from_url : std::string_view("/")));
  if (!v.empty() && v[0] == '/') v.erase(0, 1);
  if (v.empty()) v = "/";
  return v;
}

Connection::Connection(std::unique_ptr<State> s) : s_(std::move(s)) {}

Connection::~Connection() { Close(); }

Result<std::unique_ptr<Connection>> Dial(const DialParams& p, std::stop_token stop) {
  VORN_ASSIGN_OR_RETURN(AMQPAddress addr, ParseAMQPURL(p.url));
  std::string vhost = DialVhost(p.vhost, addr.vhost);
  if (stop.stop_requested()) return Fail("amqp dial: context canceled");

  auto state = std::make_unique<Connection::State>();
  state->conn = amqp_new_connection();
  if (state->conn == nullptr) return Fail("amqp dial: out of memory");
  state->limit = p.limit;
  std::unique_ptr<Connection> c(new Connection(std::move(state)));
  Connection::State& s = *c->s_;

  amqp_socket_t* sock = addr.tls ? amqp_ssl_socket_new(s.conn) : amqp_tcp_socket_new(s.conn);
  if (sock == nullptr) return Fail("amqp dial: cannot create a socket");
  if (addr.tls) {
    amqp_ssl_socket_set_verify_peer(sock, 1);
    amqp_ssl_socket_set_verify_hostname(sock, 1);
    // The client TLS settings (a broker record carries none of its own: the system's roots,
    // TLS 1.2 and later); the library checks the host name.
    auto* ctx = static_cast<SSL_CTX*>(amqp_ssl_socket_get_context(sock));
    if (ctx == nullptr) return Fail("amqp dial: no TLS context");
    if (auto st = core::tlsconfig::ApplyToSslCtx(ctx, core::tlsconfig::ClientTLSConfig{}); !st) {
      return FailWrap("amqp dial", st.error());
    }
  }
  struct timeval tv = TimeVal(p.limit);
  int rc = amqp_socket_open_noblock(sock, addr.host.c_str(), addr.port, &tv);
  if (rc != AMQP_STATUS_OK) {
    std::string why = amqp_error_string2(rc);
    return Fail(Error::Wrap("amqp dial",
                            Error(fmt::format("dial tcp {}:{}: {}", addr.host, addr.port, why))));
  }
  amqp_set_handshake_timeout(s.conn, &tv);
  amqp_set_rpc_timeout(s.conn, &tv);
  s.conn_open = true;
  amqp_rpc_reply_t r = amqp_login(s.conn, vhost.c_str(), 0, 131072, 0, AMQP_SASL_METHOD_PLAIN,
                                  p.username.c_str(), p.password.c_str());
  if (r.reply_type != AMQP_RESPONSE_NORMAL) {
    Error e = ReplyError(s, r);
    s.conn_open = false;  // a refused login leaves nothing to close politely
    return Fail(Error::Wrap("amqp dial", e));
  }
  return c;
}

Status Connection::OpenChannel() {
  amqp_channel_open(s_->conn, kChannel);
  VORN_TRY(Check(*s_));
  s_->channel_open = true;
  return {};
}

Status Connection::Qos(uint16_t prefetch) {
  amqp_basic_qos(s_->conn, kChannel, 0, prefetch, 0);
  return Check(*s_);
}

Status Connection::Consume(std::string_view queue, std::string_view tag, bool exclusive) {
  amqp_basic_consume(s_->conn, kChannel, Bytes(queue), Bytes(tag), 0, 0, exclusive ? 1 : 0,
                     amqp_empty_table);
  return Check(*s_);
}

Status Connection::BindQueue(std::string_view queue, std::string_view exchange,
                             std::string_view key, const std::optional<Arguments>& args) {
  TableBuilder b;
  VORN_ASSIGN_OR_RETURN(amqp_table_t t, b.Build(args));
  amqp_queue_bind(s_->conn, kChannel, Bytes(queue), Bytes(exchange), Bytes(key), t);
  return Check(*s_);
}

Status Connection::BindExchange(std::string_view destination, std::string_view source,
                                std::string_view key, const std::optional<Arguments>& args) {
  TableBuilder b;
  VORN_ASSIGN_OR_RETURN(amqp_table_t t, b.Build(args));
  amqp_exchange_bind(s_->conn, kChannel, Bytes(destination), Bytes(source), Bytes(key), t);
  return Check(*s_);
}

Status Connection::UnbindQueue(std::string_view queue, std::string_view exchange,
                               std::string_view key) {
  amqp_queue_unbind(s_->conn, kChannel, Bytes(queue), Bytes(exchange), Bytes(key),
                    amqp_empty_table);
  return Check(*s_);
}

Status Connection::UnbindExchange(std::string_view destination, std::string_view source,
                                  std::string_view key) {
  amqp_exchange_unbind(s_->conn, kChannel, Bytes(destination), Bytes(source), Bytes(key),
                       amqp_empty_table);
  return Check(*s_);
}

Status Connection::Publish(std::string_view exchange, std::string_view key,
                           const PublishProperties& p, std::string_view body) {
  amqp_basic_properties_t props{};
  std::vector<amqp_table_entry_t> headers;
  headers.reserve(p.headers.size());
  for (const auto& [k, v] : p.headers) {
    amqp_table_entry_t e{};
    e.key = Bytes(k);
    e.value.kind = AMQP_FIELD_KIND_UTF8;
    e.value.value.bytes = Bytes(v);
    headers.push_back(e);
  }
  props._flags = AMQP_BASIC_HEADERS_FLAG | AMQP_BASIC_DELIVERY_MODE_FLAG |
                 AMQP_BASIC_PRIORITY_FLAG | AMQP_BASIC_TIMESTAMP_FLAG;
  props.headers.num_entries = static_cast<int>(headers.size());
  props.headers.entries = headers.empty() ? nullptr : headers.data();
  props.delivery_mode = p.delivery_mode;
  props.priority = p.priority;
  props.timestamp = static_cast<uint64_t>(p.timestamp);
  auto text = [&](const std::string& v, amqp_flags_t flag, amqp_bytes_t& out) {
    if (v.empty()) return;
    props._flags |= flag;
    out = Bytes(v);
  };
  text(p.content_type, AMQP_BASIC_CONTENT_TYPE_FLAG, props.content_type);
  text(p.content_encoding, AMQP_BASIC_CONTENT_ENCODING_FLAG, props.content_encoding);
  text(p.correlation_id, AMQP_BASIC_CORRELATION_ID_FLAG, props.correlation_id);
  text(p.reply_to, AMQP_BASIC_REPLY_TO_FLAG, props.reply_to);
  text(p.message_id, AMQP_BASIC_MESSAGE_ID_FLAG, props.message_id);
  text(p.type, AMQP_BASIC_TYPE_FLAG, props.type);
  text(p.user_id, AMQP_BASIC_USER_ID_FLAG, props.user_id);
  text(p.app_id, AMQP_BASIC_APP_ID_FLAG, props.app_id);
  text(p.expiration, AMQP_BASIC_EXPIRATION_FLAG, props.expiration);
  int rc = amqp_basic_publish(s_->conn, kChannel, Bytes(exchange), Bytes(key), 0, 0, &props,
                              Bytes(body));
  if (rc != AMQP_STATUS_OK) {
    if (rc == AMQP_STATUS_SOCKET_ERROR || rc == AMQP_STATUS_CONNECTION_CLOSED ||
        rc == AMQP_STATUS_SSL_ERROR) {
      s_->conn_open = false;
      s_->channel_open = false;
    }
    return Fail(amqp_error_string2(rc));
  }
  return {};
}

Status Connection::CloseChannel() {
  if (!s_->channel_open || !s_->conn_open) return {};
  amqp_rpc_reply_t r = amqp_channel_close(s_->conn, kChannel, AMQP_REPLY_SUCCESS);
  if (r.reply_type == AMQP_RESPONSE_NORMAL) {
    s_->channel_open = false;
    return {};
  }
  Error e = ReplyError(*s_, r);
  s_->channel_open = false;
  return Fail(e);
}

Result<uint32_t> Connection::InspectQueue(std::string_view queue) {
  amqp_queue_declare_ok_t* ok =
      amqp_queue_declare(s_->conn, kChannel, Bytes(queue), 1, 0, 0, 0, amqp_empty_table);
  VORN_TRY(Check(*s_));
  return ok == nullptr ? 0u : ok->message_count;
}

Result<uint32_t> Connection::PurgeQueue(std::string_view queue) {
  amqp_queue_purge_ok_t* ok = amqp_queue_purge(s_->conn, kChannel, Bytes(queue));
  VORN_TRY(Check(*s_));
  return ok == nullptr ? 0u : ok->message_count;
}

Result<std::optional<Delivery>> Connection::NextDelivery(std::chrono::milliseconds wait) {
  if (!s_->conn_open || !s_->channel_open) return Fail("channel/connection is not open");
  // A delivery the library could not read, or one cut short, leaves the connection out of step:
  // it is dropped, with no polite close.
  auto dropped = [&](Error e) {
    s_->conn_open = false;
    s_->channel_open = false;
    return Fail(std::move(e));
  };
  auto library_error = [&](int status) {
    amqp_rpc_reply_t failed{};
    failed.reply_type = AMQP_RESPONSE_LIBRARY_EXCEPTION;
    failed.library_error = status;
    return ReplyError(*s_, failed);
  };
  amqp_maybe_release_buffers(s_->conn);
  amqp_frame_t frame;
  struct timeval tv = TimeVal(wait);
  int rc = amqp_simple_wait_frame_noblock(s_->conn, &frame, &tv);
  if (rc == AMQP_STATUS_TIMEOUT) return std::optional<Delivery>();
  if (rc != AMQP_STATUS_OK) return dropped(library_error(rc));
  if (frame.frame_type != AMQP_FRAME_METHOD) return std::optional<Delivery>();
  if (frame.payload.method.id == AMQP_CHANNEL_CLOSE_METHOD ||
      frame.payload.method.id == AMQP_CONNECTION_CLOSE_METHOD) {
    // A close of the channel or connection ends the stream.
    amqp_rpc_reply_t closed{};
    closed.reply_type = AMQP_RESPONSE_SERVER_EXCEPTION;
    closed.reply = frame.payload.method;
    return Fail(ReplyError(*s_, closed));
  }
  // Something other than a delivery (a returned message, say): nothing delivered.
  if (frame.payload.method.id != AMQP_BASIC_DELIVER_METHOD) return std::optional<Delivery>();
  const auto* deliver = static_cast<const amqp_basic_deliver_t*>(frame.payload.method.decoded);
  Delivery d;
  d.exchange = Text(deliver->exchange);
  d.routing_key = Text(deliver->routing_key);
  d.redelivered = deliver->redelivered != 0;
  const amqp_channel_t channel = frame.channel;
  // The content header and the body follow within the time limit of a call, together. A body
  // over the answer bounds is refused before any of it is read, and the body grows with its
  // frames, never to the size the header announces ahead of them.
  const auto deadline = std::chrono::steady_clock::now() + s_->limit;
  auto next_frame = [&](uint8_t type, const char* what) -> Status {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    struct timeval t = TimeVal(std::max(left, std::chrono::milliseconds(0)));
    const int got = amqp_simple_wait_frame_noblock(s_->conn, &frame, &t);
    if (got == AMQP_STATUS_TIMEOUT) {
      return dropped(
          Error(fmt::format("amqp: no {} of a delivery within {} ms", what, s_->limit.count())));
    }
    if (got != AMQP_STATUS_OK) return dropped(library_error(got));
    if (frame.frame_type != type || frame.channel != channel) {
      return dropped(Error(fmt::format("amqp: a delivery without its {}", what)));
    }
    return {};
  };
  VORN_TRY(next_frame(AMQP_FRAME_HEADER, "content header"));
  const uint64_t size = frame.payload.properties.body_size;
  if (size > limits::kMaxAnswerBytes) {
    return dropped(
        Error(fmt::format("amqp: a message body of {} bytes is over the limit of {} bytes", size,
                          limits::kMaxAnswerBytes)));
  }
  const amqp_basic_properties_t& p =
      *static_cast<const amqp_basic_properties_t*>(frame.payload.properties.decoded);
  auto text = [&](amqp_flags_t flag, const amqp_bytes_t& b, std::string& out) {
    if ((p._flags & flag) != 0) out = Text(b);
  };
  text(AMQP_BASIC_CONTENT_TYPE_FLAG, p.content_type, d.content_type);
  text(AMQP_BASIC_CONTENT_ENCODING_FLAG, p.content_encoding, d.content_encoding);
  text(AMQP_BASIC_CORRELATION_ID_FLAG, p.correlation_id, d.correlation_id);
  text(AMQP_BASIC_REPLY_TO_FLAG, p.reply_to, d.reply_to);
  text(AMQP_BASIC_MESSAGE_ID_FLAG, p.message_id, d.message_id);
  text(AMQP_BASIC_TYPE_FLAG, p.type, d.type);
  text(AMQP_BASIC_USER_ID_FLAG, p.user_id, d.user_id);
  text(AMQP_BASIC_APP_ID_FLAG, p.app_id, d.app_id);
  text(AMQP_BASIC_EXPIRATION_FLAG, p.expiration, d.expiration);
  if ((p._flags & AMQP_BASIC_PRIORITY_FLAG) != 0) d.priority = p.priority;
  if ((p._flags & AMQP_BASIC_DELIVERY_MODE_FLAG) != 0) d.delivery_mode = p.delivery_mode;
  if ((p._flags & AMQP_BASIC_TIMESTAMP_FLAG) != 0) {
    d.timestamp = static_cast<int64_t>(p.timestamp);
  }
  if ((p._flags & AMQP_BASIC_HEADERS_FLAG) != 0) {
    for (int i = 0; i < p.headers.num_entries; ++i) {
      d.headers.emplace_back(Text(p.headers.entries[i].key), FieldJSON(p.headers.entries[i].value));
    }
  }
  while (d.body.size() < size) {
    VORN_TRY(next_frame(AMQP_FRAME_BODY, "body"));
    const amqp_bytes_t& part = frame.payload.body_fragment;
    if (part.len > size - d.body.size()) {
      return dropped(Error("amqp: a delivery's body is longer than its content header says"));
    }
    if (d.body.size() + part.len > d.body.capacity()) {
      d.body.reserve(
          std::min<uint64_t>(size, std::max(2 * d.body.capacity(), d.body.size() + part.len)));
    }
    d.body.append(static_cast<const char*>(part.bytes), part.len);
    amqp_maybe_release_buffers_on_channel(s_->conn, channel);
  }
  return std::optional<Delivery>(std::move(d));
}

Status Connection::Cancel(std::string_view tag) {
  amqp_basic_cancel(s_->conn, kChannel, Bytes(tag));
  return Check(*s_);
}

void Connection::Close() {
  if (!s_ || s_->conn == nullptr) return;
  if (s_->channel_open && s_->conn_open) amqp_channel_close(s_->conn, kChannel, AMQP_REPLY_SUCCESS);
  s_->channel_open = false;
  if (s_->conn_open) amqp_connection_close(s_->conn, AMQP_REPLY_SUCCESS);
  s_->conn_open = false;
  amqp_destroy_connection(s_->conn);
  s_->conn = nullptr;
}

}  // namespace vorn::rabbitmq::client
