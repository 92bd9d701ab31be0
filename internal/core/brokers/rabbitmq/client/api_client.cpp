#include "internal/core/brokers/rabbitmq/client/api_client.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <mutex>

#include "internal/core/security/tlsconfig/tls_apply.hpp"
#include "internal/platform/base/answer_body.hpp"
#include "internal/platform/base/text.hpp"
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

// Reads the members of one JSON object; the first mismatch is kept and ends the reading.
class Obj : public json::StrictObject {
 public:
  Obj(const json::Value& v, std::string_view what) : StrictObject(v, &TypeError) {
    if (!v.is_object()) Mismatched(what, v, "object");
  }
  void Int(std::string_view key, int64_t& out) {
    if (const auto* m = Get(key)) Take(ReadInt(key, *m), out);
  }
  void OptInt(std::string_view key, std::optional<int64_t>& out) {
    if (const auto* m = Get(key)) {
      int64_t n = 0;
      if (Take(ReadInt(key, *m), n)) out = n;
    }
  }
  void Dbl(std::string_view key, double& out) {
    if (const auto* m = Get(key)) Take(ReadDouble(key, *m), out);
  }
  void Flex(std::string_view key, FlexInt& out) {
    if (const auto* m = Get(key)) Take(ReadFlexInt(*m), out);
  }
  void Args(std::string_view key, std::optional<Arguments>& out) {
    if (const auto* m = Get(key)) {
      if (!m->is_object()) {
        Mismatched(key, *m, "map");
        return;
      }
      Arguments a;
      for (const auto& mem : m->object()) a[mem.key] = mem.value;
      out = std::move(a);
    }
  }
  void Strs(std::string_view key, std::vector<std::string>& out) {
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
  template <class T, class Fn>
  void List(std::string_view key, std::vector<T>& out, Fn read) {
    if (const auto* m = Get(key)) {
      if (!m->is_array()) {
        Mismatched(key, *m, "array");
        return;
      }
      for (const auto& e : m->array()) {
        T item;
        if (Status st = read(e, item); !st) {
          Failed(st.error());
          return;
        }
        out.push_back(std::move(item));
      }
    }
  }
  template <class T, class Fn>
  void Nested(std::string_view key, std::optional<T>& out, Fn read) {
    if (const auto* m = Get(key)) {
      T item;
      if (Status st = read(*m, item); !st) {
        Failed(st.error());
        return;
      }
      out = std::move(item);
    }
  }

 private:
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

Status Read(const json::Value& v, ObjectTotals& t) {
  Obj o(v, "object_totals");
  o.Int("consumers", t.consumers);
  o.Int("queues", t.queues);
  o.Int("exchanges", t.exchanges);
  o.Int("connections", t.connections);
  o.Int("channels", t.channels);
  return o.Done();
}
Status Read(const json::Value& v, QueueTotals& t) {
  Obj o(v, "queue_totals");
  o.Int("messages", t.messages);
  o.Int("messages_ready", t.messages_ready);
  o.Int("messages_unacknowledged", t.messages_unacknowledged);
  return o.Done();
}
Status Read(const json::Value& v, Listener& l) {
  Obj o(v, "listeners");
  o.Str("protocol", l.protocol);
  o.Flex("port", l.port);
  return o.Done();
}
Status Read(const json::Value& v, Context& c) {
  Obj o(v, "contexts");
  o.Str("description", c.description);
  o.Flex("port", c.port);
  return o.Done();
}
Status Read(const json::Value& v, ExchangeType& e) {
  Obj o(v, "exchange_types");
  o.Str("name", e.name);
  o.Bool("enabled", e.enabled);
  return o.Done();
}
Status Read(const json::Value& v, ApiOverview& ov) {
  Obj o(v, "overview");
  o.Str("management_version", ov.management_version);
  o.Str("rabbitmq_version", ov.rabbitmq_version);
  o.Str("erlang_version", ov.erlang_version);
  o.Str("erlang_full_version", ov.erlang_full_version);
  o.Str("node", ov.node);
  o.Str("product_name", ov.product_name);
  o.Str("cluster_name", ov.cluster_name);
  o.Int("statistics_db_event_queue", ov.statistics_db_event_queue);
  auto rd = [](const json::Value& e, auto& out) { return Read(e, out); };
  o.Nested("object_totals", ov.object_totals, rd);
  o.Nested("queue_totals", ov.queue_totals, rd);
  o.List("listeners", ov.listeners, rd);
  o.List("contexts", ov.contexts, rd);
  o.List("exchange_types", ov.exchange_types, rd);
  return o.Done();
}
Status Read(const json::Value& v, NodeApp& a) {
  Obj o(v, "applications");
  o.Str("name", a.name);
  o.Str("version", a.version);
  return o.Done();
}
Status Read(const json::Value& v, RabbitNode& n) {
  Obj o(v, "node");
  o.Str("name", n.name);
  o.Int("uptime", n.uptime);
  o.Int("disk_free", n.disk_free);
  o.Int("disk_free_limit", n.disk_free_limit);
  o.Int("mem_used", n.mem_used);
  o.Int("mem_limit", n.mem_limit);
  o.Bool("running", n.running);
  o.Int("connection_created", n.connection_created);
  o.Int("connection_closed", n.connection_closed);
  o.Int("channel_created", n.channel_created);
  o.Int("channel_closed", n.channel_closed);
  o.Int("queue_declared", n.queue_declared);
  o.Int("queue_created", n.queue_created);
  o.Int("queue_deleted", n.queue_deleted);
  o.Strs("enabled_plugins", n.enabled_plugins);
  o.List("applications", n.applications,
         [](const json::Value& e, NodeApp& a) { return Read(e, a); });
  o.Str("db_dir", n.db_dir);
  o.Bool("disk_free_alarm", n.disk_free_alarm);
  o.Bool("mem_alarm", n.mem_alarm);
  o.Int("fd_total", n.fd_total);
  o.Int("proc_total", n.proc_total);
  o.Int("sockets_total", n.sockets_total);
  o.Int("mnesia_disk_tx_count", n.mnesia_disk_tx_count);
  o.Int("mnesia_ram_tx_count", n.mnesia_ram_tx_count);
  o.Str("rates_mode", n.rates_mode);
  return o.Done();
}
Status Read(const json::Value& v, RabbitConnection& c) {
  Obj o(v, "connection");
  o.Str("name", c.name);
  o.Str("host", c.host);
  o.Int("port", c.port);
  o.Str("peer_host", c.peer_host);
  o.Int("peer_port", c.peer_port);
  o.Str("user", c.user);
  o.Str("state", c.state);
  o.Str("type", c.type);
  o.Str("protocol", c.protocol);
  o.Str("auth_mechanism", c.auth_mechanism);
  o.Int("channel_max", c.channel_max);
  o.Int("channels", c.channels);
  o.Int("frame_max", c.frame_max);
  o.Str("node", c.node);
  o.Int("timeout", c.timeout);
  o.Int("connected_at", c.connected_at);
  // Current servers name the acting user "user_who_performed_action"; older ones "action_user".
  std::string performed_by;
  o.Str("user_who_performed_action", performed_by);
  o.Str("action_user", c.action_user);
  if (!performed_by.empty()) c.action_user = std::move(performed_by);
  o.Str("vhost", c.vhost);
  return o.Done();
}
Status Read(const json::Value& v, RabbitQueue& q) {
  Obj o(v, "queue");
  o.Str("name", q.name);
  o.Str("vhost", q.vhost);
  o.Bool("durable", q.durable);
  o.Bool("exclusive", q.exclusive);
  o.Bool("auto_delete", q.auto_delete);
  o.Args("arguments", q.arguments);
  o.Str("node", q.node);
  o.Str("state", q.state);
  o.Str("type", q.type);
  o.Int("messages", q.messages);
  o.Int("messages_ready", q.messages_ready);
  o.Int("messages_unacknowledged", q.messages_unack);
  o.Int("consumers", q.consumers);
  o.Int("memory", q.memory);
  o.Str("idle_since", q.idle_since);
  o.Dbl("consumer_utilization", q.consumer_utilization);
  o.Dbl("consumer_capacity", q.consumer_capacity);
  if (const json::Value* p = v.Find("effective_policy_definition"); p && p->is_object()) {
    Arguments a;
    for (const auto& mem : p->object()) a[mem.key] = mem.value;
    q.effective_policy = std::move(a);
  }
  return o.Done();
}
Status ReadBindingTexts(Obj& o, RabbitExchangeBinding& b) {
  o.Str("source", b.source);
  o.Str("vhost", b.vhost);
  o.Str("destination", b.destination);
  o.Str("destination_type", b.destination_type);
  o.Str("routing_key", b.routing_key);
  o.Str("properties_key", b.properties_key);
  return o.Done();
}
Status Read(const json::Value& v, RabbitExchangeBinding& b) {
  Obj o(v, "binding");
  return ReadBindingTexts(o, b);
}
Status Read(const json::Value& v, RabbitQueueBinding& b) {
  Obj o(v, "binding");
  ReadBindingTexts(o, b);
  o.Args("arguments", b.arguments);
  return o.Done();
}
Status Read(const json::Value& v, RabbitExchange& e) {
  Obj o(v, "exchange");
  o.Str("name", e.name);
  o.Str("vhost", e.vhost);
  o.Str("type", e.type);
  o.Bool("durable", e.durable);
  o.Bool("auto_delete", e.auto_delete);
  o.Bool("internal", e.internal);
  o.Args("arguments", e.arguments);
  o.Str("user", e.user);
  return o.Done();
}
Status Read(const json::Value& v, RabbitChannelDetails& c) {
  Obj o(v, "channel_details");
  o.Str("connection_name", c.connection_name);
  o.Str("name", c.name);
  o.Int("number", c.number);
  o.Str("node", c.node);
  o.Str("peer_host", c.peer_host);
  o.Int("peer_port", c.peer_port);
  o.Str("user", c.user);
  return o.Done();
}
Status Read(const json::Value& v, RabbitConsumerQueue& q) {
  Obj o(v, "queue");
  o.Str("name", q.name);
  o.Str("vhost", q.vhost);
  return o.Done();
}
Status Read(const json::Value& v, RabbitConsumer& c) {
  Obj o(v, "consumer");
  o.Str("consumer_tag", c.consumer_tag);
  auto rd = [](const json::Value& e, auto& out) { return Read(e, out); };
  o.Nested("channel_details", c.channel_details, rd);
  o.Nested("queue", c.queue, rd);
  o.Int("prefetch_count", c.prefetch_count);
  o.Bool("ack_required", c.ack_required);
  o.Bool("exclusive", c.exclusive);
  o.Bool("active", c.active);
  o.Str("activity_status", c.activity_status);
  o.OptInt("consumer_timeout", c.consumer_timeout);
  return o.Done();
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

// ---- the transport
// -------------------------------------------------------------------------------

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The answer's body, kept within the answer bound.
struct Collected {
  std::string* body;
  bool too_large = false;
};

size_t Collect(char* data, size_t size, size_t n, void* out) {
  auto* c = static_cast<Collected*>(out);
  if (!limits::AppendWithin(*c->body, std::string_view(data, size * n))) {
    c->too_large = true;
    return 0;
  }
  return size * n;
}

int Progress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(p)->stop_requested() ? 1 : 0;
}

std::string Base64(std::string_view in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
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
  GlobalInit();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) return Fail("invalid management URL: out of memory");
  std::string b(base);
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, b.c_str(), 0); rc != CURLUE_OK) {
    return FailWrap("invalid management URL", Error(curl_url_strerror(rc)));
  }
  char* raw_path = nullptr;
  std::string path;
  if (curl_url_get(u.get(), CURLUPART_PATH, &raw_path, 0) == CURLUE_OK && raw_path != nullptr) {
    path = raw_path;
    curl_free(raw_path);
  }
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
  auto part = [&](CURLUPart which) -> std::string {
    char* v = nullptr;
    if (curl_url_get(u.get(), which, &v, 0) != CURLUE_OK || v == nullptr) return {};
    std::string out(v);
    curl_free(v);
    return out;
  };
  const std::string scheme = part(CURLUPART_SCHEME);
  const std::string host = part(CURLUPART_HOST);
  const std::string port = part(CURLUPART_PORT);
  if (scheme.empty() || host.empty()) return Fail("invalid management URL: missing host");
  std::string out = scheme + "://" + host;
  if (!port.empty()) out += ":" + port;
  out += joined;
  return out;
}

ApiClient::ApiClient(Limits limits) : limits_(limits) {}

namespace {
// The most bytes of a server's reason an error keeps.
constexpr size_t kMaxReason = 512;
}  // namespace

Error StatusError(long status, std::string_view body) {
  std::string text = fmt::format("unexpected status: {}", status);
  auto v = json::Parse(body);
  if (!v || !v->is_object()) return Error(text);
  const json::Value* reason = v->Find("reason");
  if (reason == nullptr || !reason->is_string() || reason->text().empty()) return Error(text);
  std::string_view r = reason->text();
  if (r.size() > kMaxReason) {
    size_t n = kMaxReason;
    while (n > 0 && (static_cast<unsigned char>(r[n]) & 0xC0) == 0x80) --n;  // whole characters
    r = r.substr(0, n);
  }
  return Error(fmt::format("{}: {}", text, r));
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

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return Fail("request failed: cannot create a request");
  CURL* h = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  Answer answer;
  std::string method_text(method);
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
  Collected collected{&answer.body};
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_text.c_str());
  if (method == "GET") curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // https: the client TLS settings (the system's roots, the host name checked).
  if (target.rfind("https://", 0) == 0) {
    core::tlsconfig::ClientTLSConfig tls;
    tls.verify_hostname = true;
    if (auto st = core::tlsconfig::ApplyToCurl(h, tls); !st) {
      return FailWrap("request failed", st.error());
    }
  }

  struct curl_slist* headers = nullptr;
  std::string auth =
      "Authorization: Basic " + Base64(std::string(user) + ":" + std::string(password));
  headers = curl_slist_append(headers, auth.c_str());
  if (method == "GET") headers = curl_slist_append(headers, "Accept: application/json");
  if (body) {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else if (method == "DELETE") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
  }
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(headers);
  OPENSSL_cleanse(auth.data(), auth.size());
  if (rc != CURLE_OK) {
    if (collected.too_large) return FailWrap("request failed", limits::AnswerTooLarge());
    if (rc == CURLE_ABORTED_BY_CALLBACK) return Fail("request failed: context canceled");
    std::string reason = errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc);
    return FailWrap("request failed", Error(reason));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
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
