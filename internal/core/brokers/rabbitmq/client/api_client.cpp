#include "internal/core/brokers/rabbitmq/client/api_client.hpp"

#include <openssl/crypto.h>

#include <charconv>
#include <cmath>
#include <memory>

#include "internal/core/security/tlsconfig/tls_apply.hpp"
#include "internal/platform/base/answer_body.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/base/utf8.hpp"
#include "internal/platform/httpclient/client.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_strict.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::rabbitmq::client {
namespace {

// ---- strict decoding of the answers ----------------------------------------------------------

Error TypeError(std::string_view key, const json::Value& v, std::string_view want) {
  return Error(fmt::format("json: cannot unmarshal {} into field \"{}\" of type {}",
                           json::KindName(v.kind()), key, want));
}

// A whole JSON number of the type named `type` ("int64", "float64").
template <class T>
Result<T> ReadNumber(std::string_view key, const json::Value& v, std::string_view type) {
  if (!v.is_number()) return Fail(TypeError(key, v, type));
  const std::string& t = v.text();
  T n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || p != t.data() + t.size()) {
    return Fail(Error(fmt::format("json: cannot unmarshal number {} into field \"{}\" of type {}",
                                  t, key, type)));
  }
  return n;
}

Result<int64_t> ReadInt(std::string_view key, const json::Value& v) {
  return ReadNumber<int64_t>(key, v, "int64");
}

Result<double> ReadDouble(std::string_view key, const json::Value& v) {
  return ReadNumber<double>(key, v, "float64");
}

template <class T>
Status Read(const json::Value& v, T& out);

// Reads the members of one JSON object from a record's field list: `f(name, field)` per member,
// in the list's order; the first mismatch is kept and ends the reading.
class Obj : public json::StrictObject {
 public:
  explicit Obj(const json::Value& v) : StrictObject(v, &TypeError) {}

  // Opens the list of the record named `what`: a value that is no object fails the reading.
  void Object(std::string_view what) {
    if (!value().is_object()) Mismatched(what, value(), "object");
  }

  void operator()(std::string_view key, std::string& out) { Str(key, out); }
  void operator()(std::string_view key, bool& out) { Bool(key, out); }
  void operator()(std::string_view key, int64_t& out) {
    if (const auto* m = Get(key)) Take(ReadInt(key, *m), out);
  }
  void operator()(std::string_view key, std::optional<int64_t>& out) {
    if (const auto* m = Get(key)) {
      int64_t n = 0;
      if (Take(ReadInt(key, *m), n)) out = n;
    }
  }
  void operator()(std::string_view key, double& out) {
    if (const auto* m = Get(key)) Take(ReadDouble(key, *m), out);
  }
  void operator()(std::string_view key, FlexInt& out) {
    if (const auto* m = Get(key)) Take(ReadFlexInt(*m), out);
  }
  void operator()(std::string_view key, std::optional<Arguments>& out) {
    if (const auto* m = Get(key)) {
      if (!m->is_object()) {
        Mismatched(key, *m, "map");
        return;
      }
      out = ArgumentsOf(*m);
    }
  }
  void operator()(std::string_view key, std::vector<std::string>& out) {
    if (const auto* m = Get(key)) {
      if (!m->is_array()) {
        Mismatched(key, *m, "array");
        return;
      }
      for (const auto& e : m->array()) {
        if (!e.is_string()) {
          Mismatched(key, e, "string");
          return;
        }
        out.push_back(e.text());
      }
    }
  }
  // A list of records.
  template <class T>
  void operator()(std::string_view key, std::vector<T>& out) {
    if (const auto* m = Get(key)) {
      if (!m->is_array()) {
        Mismatched(key, *m, "array");
        return;
      }
      for (const auto& e : m->array()) {
        T item;
        if (!Took(Read(e, item))) return;
        out.push_back(std::move(item));
      }
    }
  }
  // A nested record.
  template <class T>
  void operator()(std::string_view key, std::optional<T>& out) {
    if (const auto* m = Get(key)) {
      T item;
      if (Took(Read(*m, item))) out = std::move(item);
    }
  }
  // Arguments taken when the member is an object and passed over otherwise.
  void Loose(std::string_view key, std::optional<Arguments>& out) {
    if (const json::Value* p = value().Find(key); p && p->is_object()) out = ArgumentsOf(*p);
  }

 private:
  static Arguments ArgumentsOf(const json::Value& v) {
    Arguments a;
    for (const auto& mem : v.object()) a[mem.key] = mem.value;
    return a;
  }
  bool Took(const Status& st) {
    if (!st) Failed(st.error());
    return static_cast<bool>(st);
  }
  template <class T>
  bool Take(const Result<T>& r, T& out) {
    if (!r) {
      Failed(r.error());
      return false;
    }
    out = *r;
    return true;
  }
};

// ---- the records' field lists ----------------------------------------------------------------

void Fields(Obj& f, ObjectTotals& t) {
  f.Object("object_totals");
  f("consumers", t.consumers);
  f("queues", t.queues);
  f("exchanges", t.exchanges);
  f("connections", t.connections);
  f("channels", t.channels);
}
void Fields(Obj& f, QueueTotals& t) {
  f.Object("queue_totals");
  f("messages", t.messages);
  f("messages_ready", t.messages_ready);
  f("messages_unacknowledged", t.messages_unacknowledged);
}
void Fields(Obj& f, Listener& l) {
  f.Object("listeners");
  f("protocol", l.protocol);
  f("port", l.port);
}
void Fields(Obj& f, Context& c) {
  f.Object("contexts");
  f("description", c.description);
  f("port", c.port);
}
void Fields(Obj& f, ExchangeType& e) {
  f.Object("exchange_types");
  f("name", e.name);
  f("enabled", e.enabled);
}
void Fields(Obj& f, ApiOverview& ov) {
  f.Object("overview");
  f("management_version", ov.management_version);
  f("rabbitmq_version", ov.rabbitmq_version);
  f("erlang_version", ov.erlang_version);
  f("erlang_full_version", ov.erlang_full_version);
  f("node", ov.node);
  f("product_name", ov.product_name);
  f("cluster_name", ov.cluster_name);
  f("statistics_db_event_queue", ov.statistics_db_event_queue);
  f("object_totals", ov.object_totals);
  f("queue_totals", ov.queue_totals);
  f("listeners", ov.listeners);
  f("contexts", ov.contexts);
  f("exchange_types", ov.exchange_types);
}
void Fields(Obj& f, NodeApp& a) {
  f.Object("applications");
  f("name", a.name);
  f("version", a.version);
}
void Fields(Obj& f, RabbitNode& n) {
  f.Object("node");
  f("name", n.name);
  f("uptime", n.uptime);
  f("disk_free", n.disk_free);
  f("disk_free_limit", n.disk_free_limit);
  f("mem_used", n.mem_used);
  f("mem_limit", n.mem_limit);
  f("running", n.running);
  f("connection_created", n.connection_created);
  f("connection_closed", n.connection_closed);
  f("channel_created", n.channel_created);
  f("channel_closed", n.channel_closed);
  f("queue_declared", n.queue_declared);
  f("queue_created", n.queue_created);
  f("queue_deleted", n.queue_deleted);
  f("enabled_plugins", n.enabled_plugins);
  f("applications", n.applications);
  f("db_dir", n.db_dir);
  f("disk_free_alarm", n.disk_free_alarm);
  f("mem_alarm", n.mem_alarm);
  f("fd_total", n.fd_total);
  f("proc_total", n.proc_total);
  f("sockets_total", n.sockets_total);
  f("mnesia_disk_tx_count", n.mnesia_disk_tx_count);
  f("mnesia_ram_tx_count", n.mnesia_ram_tx_count);
  f("rates_mode", n.rates_mode);
}
void Fields(Obj& f, RabbitConnection& c) {
  f.Object("connection");
  f("name", c.name);
  f("host", c.host);
  f("port", c.port);
  f("peer_host", c.peer_host);
  f("peer_port", c.peer_port);
  f("user", c.user);
  f("state", c.state);
  f("type", c.type);
  f("protocol", c.protocol);
  f("auth_mechanism", c.auth_mechanism);
  f("channel_max", c.channel_max);
  f("channels", c.channels);
  f("frame_max", c.frame_max);
  f("node", c.node);
  f("timeout", c.timeout);
  f("connected_at", c.connected_at);
  // Current servers name the acting user "user_who_performed_action"; older ones "action_user".
  std::string performed_by;
  f("user_who_performed_action", performed_by);
  f("action_user", c.action_user);
  if (!performed_by.empty()) c.action_user = std::move(performed_by);
  f("vhost", c.vhost);
}
void Fields(Obj& f, RabbitQueue& q) {
  f.Object("queue");
  f("name", q.name);
  f("vhost", q.vhost);
  f("durable", q.durable);
  f("exclusive", q.exclusive);
  f("auto_delete", q.auto_delete);
  f("arguments", q.arguments);
  f("node", q.node);
  f("state", q.state);
  f("type", q.type);
  f("messages", q.messages);
  f("messages_ready", q.messages_ready);
  f("messages_unacknowledged", q.messages_unack);
  f("consumers", q.consumers);
  f("memory", q.memory);
  f("idle_since", q.idle_since);
  f("consumer_utilization", q.consumer_utilization);
  f("consumer_capacity", q.consumer_capacity);
  f.Loose("effective_policy_definition", q.effective_policy);
}
void Fields(Obj& f, RabbitExchangeBinding& b) {
  f.Object("binding");
  f("source", b.source);
  f("vhost", b.vhost);
  f("destination", b.destination);
  f("destination_type", b.destination_type);
  f("routing_key", b.routing_key);
  f("properties_key", b.properties_key);
}
void Fields(Obj& f, RabbitQueueBinding& b) {
  Fields(f, static_cast<RabbitExchangeBinding&>(b));
  f("arguments", b.arguments);
}
void Fields(Obj& f, RabbitExchange& e) {
  f.Object("exchange");
  f("name", e.name);
  f("vhost", e.vhost);
  f("type", e.type);
  f("durable", e.durable);
  f("auto_delete", e.auto_delete);
  f("internal", e.internal);
  f("arguments", e.arguments);
  f("user", e.user);
}
void Fields(Obj& f, RabbitChannelDetails& c) {
  f.Object("channel_details");
  f("connection_name", c.connection_name);
  f("name", c.name);
  f("number", c.number);
  f("node", c.node);
  f("peer_host", c.peer_host);
  f("peer_port", c.peer_port);
  f("user", c.user);
}
void Fields(Obj& f, RabbitConsumerQueue& q) {
  f.Object("queue");
  f("name", q.name);
  f("vhost", q.vhost);
}
void Fields(Obj& f, RabbitConsumer& c) {
  f.Object("consumer");
  f("consumer_tag", c.consumer_tag);
  f("channel_details", c.channel_details);
  f("queue", c.queue);
  f("prefetch_count", c.prefetch_count);
  f("ack_required", c.ack_required);
  f("exclusive", c.exclusive);
  f("active", c.active);
  f("activity_status", c.activity_status);
  f("consumer_timeout", c.consumer_timeout);
}

// Reads one record of an answer by its field list.
template <class T>
Status Read(const json::Value& v, T& out) {
  Obj f(v);
  Fields(f, out);
  return f.Done();
}

Result<json::Value> ParseBody(std::string_view body) { return json::ParseAnswer(body); }

template <class T>
Result<T> DecodeOne(std::string_view body, std::string_view what) {
  auto v = ParseBody(body);
  if (!v) return FailWrap(what, v.error());
  T out;
  if (auto st = Read(*v, out); !st) return FailWrap(what, st.error());
  return out;
}

template <class T>
Result<std::vector<T>> DecodeList(std::string_view body, std::string_view what) {
  auto v = ParseBody(body);
  if (!v) return FailWrap(what, v.error());
  std::vector<T> out;
  if (v->is_null()) return out;
  if (!v->is_array()) return FailWrap(what, TypeError("list", *v, "array"));
  for (const auto& e : v->array()) {
    T item;
    if (auto st = Read(e, item); !st) return FailWrap(what, st.error());
    out.push_back(std::move(item));
  }
  return out;
}

// ---- request bodies ----------------------------------------------------------------------------

void WriteArgs(json::Writer& w, const std::optional<Arguments>& args) {
  if (!args || args->empty()) return;
  w.Key("arguments");
  w.BeginObject();
  for (const auto& [k, v] : *args) {
    w.Key(k);
    json::WriteValue(w, v);
  }
  w.EndObject();
}

std::string VhostOrDefault(std::string_view vhost) {
  return vhost.empty() ? std::string("/") : std::string(vhost);
}

const json::Value* FindArgument(const std::optional<Arguments>& arguments, std::string_view key) {
  if (!arguments) return nullptr;
  auto it = arguments->find(std::string(key));
  return it == arguments->end() ? nullptr : &it->second;
}

}  // namespace

const json::Value* RabbitQueue::GetArgument(std::string_view key) const {
  return FindArgument(arguments, key);
}

const json::Value* RabbitExchange::GetArgument(std::string_view key) const {
  return FindArgument(arguments, key);
}

Result<FlexInt> ReadFlexInt(const json::Value& v) {
  FlexInt out;
  if (v.is_number()) {
    const std::string& t = v.text();
    int64_t n = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec == std::errc() && p == t.data() + t.size()) {
      out.value = n;
    } else {
      double d = 0;
      auto [p2, ec2] = std::from_chars(t.data(), t.data() + t.size(), d);
      if (ec2 == std::errc() && std::isfinite(d) && std::fabs(d) < 9.2e18) {
        out.value = static_cast<int64_t>(std::trunc(d));
      }
    }
  } else if (v.is_string()) {
    std::string_view t = v.text();
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    int64_t n = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec == std::errc() && p == t.data() + t.size() && !t.empty()) out.value = n;
  }
  return out;
}

Result<ApiOverview> DecodeOverview(std::string_view body) {
  return DecodeOne<ApiOverview>(body, "decode overview");
}
Result<std::vector<RabbitNode>> DecodeNodes(std::string_view body) {
  return DecodeList<RabbitNode>(body, "decode nodes");
}
Result<std::vector<RabbitConnection>> DecodeConnections(std::string_view body) {
  return DecodeList<RabbitConnection>(body, "decode connections");
}
Result<std::vector<RabbitQueue>> DecodeQueues(std::string_view body) {
  return DecodeList<RabbitQueue>(body, "decode queues");
}
Result<std::vector<RabbitQueueBinding>> DecodeQueueBindings(std::string_view body) {
  return DecodeList<RabbitQueueBinding>(body, "decode bindings");
}
Result<std::vector<RabbitExchangeBinding>> DecodeExchangeBindings(std::string_view body) {
  return DecodeList<RabbitExchangeBinding>(body, "decode bindings");
}
Result<std::vector<RabbitConsumer>> DecodeConsumers(std::string_view body) {
  return DecodeList<RabbitConsumer>(body, "decode consumers");
}
Result<std::vector<RabbitExchange>> DecodeExchanges(std::string_view body) {
  return DecodeList<RabbitExchange>(body, "decode exchanges");
}

std::string EncodeRequest(const DeclareQueueRequest& r) {
  json::Writer w;
  w.BeginObject();
  w.Key("durable");
  w.Bool(r.durable);
  w.Key("auto_delete");
  w.Bool(r.auto_delete);
  w.Key("exclusive");
  w.Bool(r.exclusive);
  WriteArgs(w, r.arguments);
  w.EndObject();
  return w.Take();
}

std::string EncodeRequest(const DeclareExchangeRequest& r) {
  json::Writer w;
  w.BeginObject();
  w.Key("type");
  w.String(r.type);
  w.Key("durable");
  w.Bool(r.durable);
  w.Key("auto_delete");
  w.Bool(r.auto_delete);
  if (r.internal) {
    w.Key("internal");
    w.Bool(true);
  }
  WriteArgs(w, r.arguments);
  w.EndObject();
  return w.Take();
}

std::string EncodeRequest(const QueueBindingRequest& r) {
  json::Writer w;
  w.BeginObject();
  if (!r.routing_key.empty()) {
    w.Key("routing_key");
    w.String(r.routing_key);
  }
  WriteArgs(w, r.arguments);
  w.EndObject();
  return w.Take();
}

std::string EncodeSegment(std::string_view s) {
  if (s == ".") return "%2E";
  if (s == "..") return "%2E%2E";
  return text::PathEscape(s);
}

Result<std::string> JoinURL(std::string_view base, const std::vector<std::string>& segments) {
  auto parts_of = httpclient::SplitURL(base);
  if (!parts_of) return FailWrap("invalid management URL", parts_of.error());
  const std::string& path = parts_of->path;
  // The joined path, normalised: empty segments collapse, "." and ".." resolve. Encoded names
  // never read as "." or "..".
  std::vector<std::string> parts;
  auto add = [&](std::string_view seg) {
    if (seg.empty() || seg == ".") return;
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
      return;
    }
    parts.emplace_back(seg);
  };
  auto add_all = [&](std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('/', start);
      if (end == std::string_view::npos) end = text.size();
      add(text.substr(start, end - start));
      start = end + 1;
    }
  };
  add_all(path);
  for (const auto& s : segments) add_all(s);
  std::string joined;
  for (const auto& p : parts) joined += "/" + p;
  if (joined.empty()) joined = "/";
  // Scheme, host and port from the base; the path is written here, never re-parsed, so an
  // encoded "%2E%2E" stays a name and is not resolved as a dot segment.
  const std::string& scheme = parts_of->scheme;
  const std::string& host = parts_of->host;
  const std::string& port = parts_of->port;
  if (scheme.empty() || host.empty()) return Fail("invalid management URL: missing host");
  std::string out = scheme + "://" + host;
  if (!port.empty()) out += ":" + port;
  out += joined;
  return out;
}

ApiClient::ApiClient(Limits limits) : limits_(limits) {
  httpclient::Options o;
  o.pool = false;
  o.proxy_from_environment = true;
  o.path_as_is = true;
  plain_ = httpclient::Client::New(o);
  // https: the client TLS settings (the system's roots, the host name checked).
  core::tlsconfig::ClientTLSConfig tls;
  tls.verify_hostname = true;
  o.tls = core::tlsconfig::CurlApplier(std::move(tls));
  tls_ = httpclient::Client::New(std::move(o));
}

namespace {
// The most bytes of each of a server's texts (its error and its reason) an error keeps.
constexpr size_t kMaxReason = 512;

// The member `name` of the answer when it is a text (else empty), cut at whole characters.
std::string_view ServerText(const json::Value& answer, std::string_view name) {
  const json::Value* v = answer.Find(name);
  if (v == nullptr || !v->is_string()) return {};
  std::string_view r = v->text();
  return r.substr(0, utf8::SafeCut(r, kMaxReason));
}
}  // namespace

Error StatusError(long status, std::string_view body) {
  std::string text = fmt::format("unexpected status: {}", status);
  auto v = json::ParseAnswer(body);
  if (!v || !v->is_object()) return Error(text);
  const std::string_view error = ServerText(*v, "error");
  const std::string_view reason = ServerText(*v, "reason");
  if (!error.empty()) text += fmt::format(": {}", error);
  if (!reason.empty() && reason != error) text += fmt::format(": {}", reason);
  return Error(std::move(text));
}

Result<ApiClient::Answer> ApiClient::Do(Stop stop, SV method, SV url,
                                        const std::vector<std::string>& segments, SV query,
                                        const std::optional<std::string>& body, SV user,
                                        SV password, std::initializer_list<long> ok) const {
  // The management API resolves "%2E" and "%2E%2E" as path steps, so such a name would address
  // another resource (".." of a queue's "contents" is the queue named "contents"): refused.
  for (const auto& seg : segments) {
    if (seg == "%2E" || seg == "%2E%2E") {
      return Failf("name {} cannot be addressed through the management API",
                   Quote(seg == "%2E" ? "." : ".."));
    }
  }
  VORN_ASSIGN_OR_RETURN(std::string target, JoinURL(url, segments));
  if (!query.empty()) target += "?" + std::string(query);
  if (stop.stop_requested()) return Fail("request failed: context canceled");

  httpclient::Request req;
  req.method = std::string(method);
  req.url = target;
  req.timeout = limits_.total;
  req.connect_timeout = limits_.connect;
  req.stops = {std::move(stop)};
  req.headers = {{"Authorization", httpclient::BasicAuth(user, password)}};
  if (method == "GET") req.headers.emplace_back("Accept", "application/json");
  if (body) {
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = *body;
  }
  req.omit = {"Expect"};
  const bool https = target.rfind("https://", 0) == 0;
  auto got = (https ? tls_ : plain_)->Do(req);
  OPENSSL_cleanse(req.headers.front().second.data(), req.headers.front().second.size());
  if (!got) return FailWrap("request failed", got.error());
  if (got->end == httpclient::End::kTooLarge) {
    return FailWrap("request failed", limits::AnswerTooLarge());
  }
  if (got->end == httpclient::End::kStopped) return Fail("request failed: context canceled");
  if (got->end != httpclient::End::kDone) return FailWrap("request failed", Error(got->error));
  Answer answer{got->status, std::move(got->body)};
  bool success = false;
  for (long s : ok) success = success || s == answer.status;
  if (!success) return Fail(StatusError(answer.status, answer.body));
  return answer;
}

namespace {
std::string E(std::string_view s) { return EncodeSegment(s); }
std::string V(std::string_view vhost) { return EncodeSegment(VhostOrDefault(vhost)); }

using Segments = std::vector<std::string>;

// A GET answered 200 whose body is one record.
template <class T>
Result<T> GetOne(const ApiClient& c, ApiClient::Stop stop, std::string_view url,
                 const Segments& segments, std::string_view user, std::string_view password,
                 std::string_view what) {
  VORN_ASSIGN_OR_RETURN(auto a, c.Do(stop, "GET", url, segments, "", {}, user, password, {200}));
  return DecodeOne<T>(a.body, what);
}

// A GET answered 200 whose body `decode` reads.
template <class R>
Result<R> GetDecoded(const ApiClient& c, ApiClient::Stop stop, std::string_view url,
                     const Segments& segments, std::string_view user, std::string_view password,
                     Result<R> (*decode)(std::string_view)) {
  VORN_ASSIGN_OR_RETURN(auto a, c.Do(stop, "GET", url, segments, "", {}, user, password, {200}));
  return decode(a.body);
}

// A change whose answer carries nothing to read.
Status Change(const ApiClient& c, ApiClient::Stop stop, std::string_view method,
              std::string_view url, const Segments& segments, std::string_view query,
              const std::optional<std::string>& body, std::string_view user,
              std::string_view password, std::initializer_list<long> ok) {
  VORN_TRY(c.Do(stop, method, url, segments, query, body, user, password, ok));
  return {};
}

// Statuses of a declaration (created or already there) and of a removal.
constexpr std::initializer_list<long> kDeclared = {200, 201, 204};
constexpr std::initializer_list<long> kRemoved = {200, 204};
}  // namespace

Result<ApiOverview> ApiClient::GetOverview(Stop stop, SV url, SV user, SV password) const {
  return GetDecoded(*this, stop, url, {"/api/overview"}, user, password, &DecodeOverview);
}

Result<std::vector<RabbitNode>> ApiClient::GetAllNodes(Stop stop, SV url, SV user,
                                                       SV password) const {
  return GetDecoded(*this, stop, url, {"/api/nodes"}, user, password, &DecodeNodes);
}

Result<std::vector<RabbitConnection>> ApiClient::GetConnections(Stop stop, SV url, SV user,
                                                                SV password) const {
  return GetDecoded(*this, stop, url, {"/api/connections"}, user, password, &DecodeConnections);
}

Result<RabbitQueue> ApiClient::GetQueue(Stop stop, SV url, SV vhost, SV queue, SV user,
                                        SV password) const {
  return GetOne<RabbitQueue>(*this, stop, url, {"/api/queues", V(vhost), E(queue)}, user, password,
                             "decode queue");
}

Result<std::vector<RabbitQueue>> ApiClient::GetAllQueues(Stop stop, SV url, SV vhost, SV user,
                                                         SV password) const {
  return GetDecoded(*this, stop, url, {"/api/queues", V(vhost)}, user, password, &DecodeQueues);
}

Result<std::vector<RabbitQueueBinding>> ApiClient::GetQueueBindings(Stop stop, SV url, SV vhost,
                                                                    SV queue, SV user,
                                                                    SV password) const {
  return GetDecoded(*this, stop, url, {"/api/queues", V(vhost), E(queue), "bindings"}, user,
                    password, &DecodeQueueBindings);
}

Result<int64_t> ApiClient::PurgeQueue(Stop stop, SV url, SV vhost, SV queue, SV user,
                                      SV password) const {
  VORN_ASSIGN_OR_RETURN(
      auto a, Do(stop, "DELETE", url, {"/api/queues", V(vhost), E(queue), "contents"}, "", {}, user,
                 password, kRemoved));
  // A 204 has no body; any other answer is a record whose count, when given, is a whole number.
  if (text::TrimSpace(a.body).empty()) return int64_t{0};
  auto v = ParseBody(a.body);
  if (!v) return FailWrap("decode purge", v.error());
  if (!v->is_object()) return FailWrap("decode purge", TypeError("purge", *v, "object"));
  const json::Value* p = v->Find("purged");
  if (p == nullptr) return int64_t{0};
  auto n = ReadInt("purged", *p);
  if (!n) return FailWrap("decode purge", n.error());
  return *n;
}

Result<std::vector<RabbitConsumer>> ApiClient::GetAllConsumers(Stop stop, SV url, SV vhost, SV user,
                                                               SV password) const {
  return GetDecoded(*this, stop, url, {"/api/consumers", V(vhost)}, user, password,
                    &DecodeConsumers);
}

Result<std::vector<RabbitExchange>> ApiClient::GetAllExchanges(Stop stop, SV url, SV vhost, SV user,
                                                               SV password) const {
  return GetDecoded(*this, stop, url, {"/api/exchanges", V(vhost)}, user, password,
                    &DecodeExchanges);
}

Result<RabbitExchange> ApiClient::GetExchange(Stop stop, SV url, SV vhost, SV exchange, SV user,
                                              SV password) const {
  return GetOne<RabbitExchange>(*this, stop, url, {"/api/exchanges", V(vhost), E(exchange)}, user,
                                password, "decode exchange");
}

Result<std::vector<RabbitExchangeBinding>> ApiClient::GetExchangeSourceBindings(
    Stop stop, SV url, SV vhost, SV exchange, SV user, SV password) const {
  return GetDecoded(*this, stop, url,
                    {"/api/exchanges", V(vhost), E(exchange), "bindings", "source"}, user, password,
                    &DecodeExchangeBindings);
}

Result<std::vector<RabbitExchangeBinding>> ApiClient::GetExchangeDestinationBindings(
    Stop stop, SV url, SV vhost, SV exchange, SV user, SV password) const {
  return GetDecoded(*this, stop, url,
                    {"/api/exchanges", V(vhost), E(exchange), "bindings", "destination"}, user,
                    password, &DecodeExchangeBindings);
}

Status ApiClient::DeleteExchange(Stop stop, SV url, SV vhost, SV exchange, SV user, SV password,
                                 bool if_unused) const {
  return Change(*this, stop, "DELETE", url, {"/api/exchanges", V(vhost), E(exchange)},
                if_unused ? "if-unused=true" : "", {}, user, password, kRemoved);
}

Status ApiClient::DeclareExchange(Stop stop, SV url, SV vhost, SV exchange, SV user, SV password,
                                  const DeclareExchangeRequest& req) const {
  return Change(*this, stop, "PUT", url, {"/api/exchanges", V(vhost), E(exchange)}, "",
                EncodeRequest(req), user, password, kDeclared);
}

Status ApiClient::BindQueue(Stop stop, SV url, SV vhost, SV exchange, SV queue, SV user,
                            SV password, const QueueBindingRequest& req) const {
  return Change(*this, stop, "POST", url,
                {"/api/bindings", V(vhost), "e", E(exchange), "q", E(queue)}, "",
                EncodeRequest(req), user, password, kDeclared);
}

Status ApiClient::DeclareQueue(Stop stop, SV url, SV vhost, SV queue, SV user, SV password,
                               const DeclareQueueRequest& req) const {
  return Change(*this, stop, "PUT", url, {"/api/queues", V(vhost), E(queue)}, "",
                EncodeRequest(req), user, password, kDeclared);
}

Status ApiClient::DeleteQueue(Stop stop, SV url, SV vhost, SV queue, SV user, SV password) const {
  return Change(*this, stop, "DELETE", url, {"/api/queues", V(vhost), E(queue)}, "", {}, user,
                password, kRemoved);
}

Status ApiClient::CloseConnection(Stop stop, SV url, SV connection, SV user, SV password) const {
  return Change(*this, stop, "DELETE", url, {"/api/connections", E(connection)}, "", {}, user,
                password, kRemoved);
}

}  // namespace vorn::rabbitmq::client
