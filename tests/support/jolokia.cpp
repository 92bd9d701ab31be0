#include "tests/support/jolokia.hpp"

#include <algorithm>
#include <cctype>

#include "internal/platform/http/http.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::testing {
namespace {

using json::Value;

std::string Text(const Value& item, std::string_view key) {
  const Value* v = item.Find(key);
  return v != nullptr && v->is_string() ? v->text() : std::string();
}

Value Ok(const Value& request, Value value) {
  Value o = Value::MakeObject();
  o.Set("request", request);
  o.Set("value", std::move(value));
  o.Set("timestamp", Value::Int(1700000000));
  o.Set("status", Value::Int(200));
  return o;
}

// A failed item as the agent answers it: the status, the class of the exception and its text
// (which starts with that class).
Value Failed(const Value& request, int status, const std::string& error,
             const std::string& type = "javax.management.MBeanException") {
  Value o = Value::MakeObject();
  o.Set("request", request);
  o.Set("error_type", Value::String(type));
  o.Set("error", Value::String(error));
  o.Set("status", Value::Int(status));
  return o;
}

constexpr std::string_view kIllegalArgument = "java.lang.IllegalArgumentException";

Value Refused(const Value& request, const std::string& message) {
  return Failed(request, 400, std::string(kIllegalArgument) + ": " + message,
                std::string(kIllegalArgument));
}

// An object name: its domain and its key properties (values as written, quotes kept); a pattern
// whose property list ends in "*" admits further keys.
struct ObjectName {
  std::string domain;
  std::map<std::string, std::string> keys;
  bool more_keys = false;
};

std::optional<ObjectName> ParseName(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  ObjectName n;
  n.domain = std::string(text.substr(0, colon));
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted && ch == '\\' && i + 1 < text.size()) {
      parts.back() += ch;
      parts.back() += text[++i];
      continue;
    }
    if (ch == '"') quoted = !quoted;
    if (ch == ',' && !quoted) {
      parts.emplace_back();
      continue;
    }
    parts.back() += ch;
  }
  if (quoted) return std::nullopt;
  for (const std::string& part : parts) {
    if (part == "*") {
      n.more_keys = true;
      continue;
    }
    const size_t eq = part.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    if (!n.keys.emplace(part.substr(0, eq), part.substr(eq + 1)).second) return std::nullopt;
  }
  if (n.keys.empty() && !n.more_keys) return std::nullopt;
  return n;
}

// The canonical form: the keys in lexical order.
std::string Canonical(const ObjectName& n) {
  std::string out = n.domain + ":";
  bool first = true;
  for (const auto& [k, v] : n.keys) {
    out += (first ? "" : ",") + k + "=" + v;
    first = false;
  }
  return out;
}

// `*` for any run of characters, `?` for one.
bool Wild(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    for (size_t i = 0; i <= text.size(); ++i) {
      if (Wild(pattern.substr(1), text.substr(i))) return true;
    }
    return false;
  }
  if (text.empty() || (pattern[0] != '?' && pattern[0] != text[0])) return false;
  return Wild(pattern.substr(1), text.substr(1));
}

// The object-name rules: the domain and every value by their wildcards, and the exact key set
// unless the pattern admits more keys.
bool NameMatches(const ObjectName& pattern, const ObjectName& name) {
  if (!Wild(pattern.domain, name.domain)) return false;
  if (!pattern.more_keys && pattern.keys.size() != name.keys.size()) return false;
  for (const auto& [k, v] : pattern.keys) {
    auto it = name.keys.find(k);
    if (it == name.keys.end() || !Wild(v, it->second)) return false;
  }
  return true;
}

// The operations of each kind of MBean, each name with its signatures as the broker declares
// them (several for an overloaded name).
using Signatures = std::vector<std::vector<std::string>>;
const std::map<std::string, Signatures>& OperationsOf(std::string_view kind) {
  static const std::string S = "java.lang.String", B = "boolean", I = "int", L = "long",
                           M = "java.util.Map";
  static const std::map<std::string, Signatures> broker = {
      {"createAddress", {{S, S}}},
      {"updateAddress", {{S, S}}},
      {"deleteAddress", {{S}, {S, B}}},
      {"createQueue", {{S}, {S, B}, {S, S, S, S, B, I, B, B, B, I, S, B, S, B, I, L, B, L, L, B}}},
      {"destroyQueue", {{S}, {S, B}, {S, B, B}}},
      {"updateQueue", {{S}, {S, S, "java.lang.Integer", "java.lang.Boolean"}}},
      {"listConnectionsAsJSON", {{}}},
      {"listSessions", {{S}}},
      {"listSessionsAsJSON", {{S}}},
      {"listAllSessionsAsJSON", {{}}},
      {"listAllConsumersAsJSON", {{}}},
      {"listProducersInfoAsJSON", {{}}},
      {"closeConnectionWithID", {{S}}},
      {"closeSessionWithID", {{S, S}, {S, S, B}}},
      {"closeConsumerWithID", {{S, S}}},
  };
  static const std::map<std::string, Signatures> address = {
      {"purge", {{}}},
      {"pause", {{}, {B}}},
      {"resume", {{}}},
  };
  static const std::map<std::string, Signatures> queue = {
      {"sendMessage", {{M, I, S, B, S, S}, {M, I, S, B, S, S, B}}},
      {"browse", {{}, {S}, {I, I}, {I, I, S}}},
      {"listMessagesAsJSON", {{S}}},
      {"removeAllMessages", {{}}},
      {"disable", {{}}},
      {"enable", {{}}},
      {"pause", {{}, {B}}},
      {"resume", {{}}},
  };
  return kind == "broker" ? broker : kind == "address" ? address : queue;
}

// Whether a signature named in the request is one the broker declares; a boxed type stands for
// its primitive.
bool SameSignature(const std::vector<std::string>& declared,
                   const std::vector<std::string>& given) {
  static const std::map<std::string, std::string> boxed = {
      {"java.lang.Boolean", "boolean"}, {"java.lang.Integer", "int"}, {"java.lang.Long", "long"}};
  auto plain = [&](const std::string& t) {
    auto it = boxed.find(t);
    return it == boxed.end() ? t : it->second;
  };
  if (declared.size() != given.size()) return false;
  for (size_t i = 0; i < declared.size(); ++i) {
    if (plain(declared[i]) != plain(given[i])) return false;
  }
  return true;
}

std::string SignatureText(const std::vector<std::string>& sig) {
  std::string out = "(";
  for (size_t i = 0; i < sig.size(); ++i) out += (i == 0 ? "" : ",") + sig[i];
  return out + ")";
}

// Why an argument cannot be converted to its parameter type, as the agent's converter tells it;
// nothing when it can.
std::optional<std::pair<std::string, std::string>> Unconvertible(const std::string& type,
                                                                 const Value& arg) {
  if (type == "int" || type == "long" || type == "java.lang.Integer" || type == "java.lang.Long") {
    std::string text = arg.is_string()   ? arg.text()
                       : arg.is_number() ? arg.text()
                                         : json::Serialize(arg);
    bool whole = !text.empty();
    for (size_t i = 0; i < text.size(); ++i) {
      whole = whole && (std::isdigit(static_cast<unsigned char>(text[i])) != 0 ||
                        (i == 0 && text[i] == '-' && text.size() > 1));
    }
    if (arg.is_null() && type.rfind("java.lang.", 0) == 0) return std::nullopt;
    if (!whole) {
      return std::make_pair(std::string("java.lang.NumberFormatException"),
                            "java.lang.NumberFormatException: For input string: " + Quote(text));
    }
  }
  if (type == "java.util.Map" && !arg.is_object() && !arg.is_null()) {
    return std::make_pair(std::string(kIllegalArgument),
                          std::string(kIllegalArgument) + ": Cannot convert " +
                              json::Serialize(arg) + " to type java.util.Map");
  }
  return std::nullopt;
}

Value Strings(const std::vector<std::string>& v) {
  Value a = Value::MakeArray();
  for (const auto& s : v) a.array().push_back(Value::String(s));
  return a;
}

// The argument's text ("" when absent or not a text).
std::string Arg(const Value& item, size_t i) {
  const Value* args = item.Find("arguments");
  if (args == nullptr || !args->is_array() || args->array().size() <= i) return "";
  const Value& v = args->array()[i];
  return v.is_string() ? v.text() : json::Serialize(v);
}

std::string OperationName(const std::string& op) { return op.substr(0, op.find('(')); }

// The comma-separated parts of a text; none for the empty text.
std::vector<std::string> SplitCommas(const std::string& joined) {
  std::vector<std::string> out;
  size_t start = 0;
  while (!joined.empty() && start <= joined.size()) {
    size_t comma = joined.find(',', start);
    out.push_back(joined.substr(start, comma == std::string::npos ? comma : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

struct JolokiaFixture::Impl {
  http::App app;
  std::unique_ptr<http::Server> server;
};

JolokiaFixture::JolokiaFixture(std::string address)
    : address_(std::move(address)), impl_(std::make_unique<Impl>()) {
  broker_attrs_ = {
      {"Version", Value::String("2.31.2")},
      {"Active", Value::Bool(true)},
      {"Started", Value::Bool(true)},
      {"UptimeMillis", Value::Number("123456")},
      {"ConnectionCount", Value::Number("2")},
      {"TotalConnectionCount", Value::Number("7")},
      {"TotalMessageCount", Value::Number("11")},
      {"TotalMessagesAdded", Value::Number("40")},
      {"AddressCount", Value::Number("3")},
      {"QueueCount", Value::Number("4")},
      {"TotalConsumerCount", Value::Number("1")},
      {"AddressMemoryUsage", Value::Number("2048")},
      {"AddressMemoryUsagePercentage", Value::Number("1")},
      {"DiskStoreUsage", Value::Number("0.25")},
      {"Clustered", Value::Bool(false)},
  };
  for (const char* name : {"ThreadPoolMaxSize",
                           "ScheduledThreadPoolMaxSize",
                           "SecurityInvalidationInterval",
                           "JournalFileSize",
                           "JournalMinFiles",
                           "JournalMaxIO",
                           "JournalBufferSize",
                           "JournalPoolFiles",
                           "JournalBufferTimeout",
                           "JournalCompactMinFiles",
                           "JournalCompactPercentage",
                           "MessageCounterMaxDayCount",
                           "MessageCounterSamplePeriod",
                           "ConnectionTTLOverride",
                           "ActivationSequence",
                           "IDCacheSize",
                           "TransactionTimeout",
                           "TransactionTimeoutScanPeriod",
                           "MessageExpiryScanPeriod",
                           "DiskScanPeriod",
                           "MaxDiskUsage",
                           "GlobalMaxSize",
                           "AuthenticationCacheSize"}) {
    broker_attrs_[name] = Value::Number("30");
  }
  for (const char* name :
       {"SecurityEnabled", "JournalSyncTransactional", "JournalSyncNonTransactional",
        "FailoverOnServerShutdown", "PersistenceEnabled", "CreateBindingsDir", "CreateJournalDir",
        "MessageCounterEnabled", "Backup", "SharedStore", "PersistDeliveryCountBeforeDelivery",
        "PersistIDCache", "WildcardRoutingEnabled", "AsyncConnectionExecutionEnabled"}) {
    broker_attrs_[name] = Value::Bool(true);
  }
  for (const char* name : {"BindingsDirectory", "JournalDirectory", "JournalType",
                           "PagingDirectory", "ManagementAddress", "NodeID",
                           "ManagementNotificationAddress", "LargeMessagesDirectory", "HAPolicy"}) {
    broker_attrs_[name] = Value::String(std::string("v-") + name);
  }

  impl_->app.POST("/console/jolokia", [this](http::Context& c) -> Status {
    Request rec;
    rec.authorization = c.Req().headers.Get("Authorization");
    rec.origin = c.Req().headers.Get("Origin");
    rec.requested_by = c.Req().headers.Get("X-Requested-By");
    rec.content_type = c.Req().headers.Get("Content-Type");
    rec.body = c.Req().body;
    auto parsed = json::Parse(c.Req().body);
    const bool batch = parsed && parsed->is_array();
    if (parsed) {
      if (batch) {
        rec.items = parsed->array();
      } else {
        rec.items.push_back(*parsed);
      }
    }
    std::lock_guard lk(mu_);
    requests_.push_back(rec);
    if (!user_.empty() &&
        rec.authorization != "Basic " + json::EncodeBase64(user_ + ":" + password_)) {
      c.Resp().headers.Set("WWW-Authenticate", "Basic realm=\"jolokia\"");
      return c.String(401, "");
    }
    Value out = Value::MakeArray();
    for (const Value& item : rec.items) {
      const Fault* fault = nullptr;
      for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->match(item)) {
          fault = &*it;
          break;
        }
      }
      if (fault != nullptr) {
        Fault f = *fault;
        if (!f.sticky) {
          faults_.erase(std::find_if(faults_.begin(), faults_.end(),
                                     [&](const Fault& x) { return &x == fault; }));
        }
        if (f.empty_body) return c.Blob(200, "application/json", "");
        if (f.http_status != 0) return c.Blob(f.http_status, "text/html", f.http_body);
        out.array().push_back(Failed(item, f.item_status, f.error));
        continue;
      }
      out.array().push_back(Answer(item));
    }
    return c.JSON(200, json::Serialize(batch ? out : out.array().at(0)));
  });
}

JolokiaFixture::~JolokiaFixture() {
  if (impl_->server) (void)impl_->server->Shutdown(std::chrono::seconds(5));
}

bool JolokiaFixture::Start() {
  http::ServerOptions o;
  o.host = address_;
  o.port = "8161";
  o.io_threads = 1;
  o.worker_threads = 4;
  impl_->server = std::make_unique<http::Server>(impl_->app, o);
  if (!impl_->server->Listen()) return false;
  impl_->server->Start();
  return true;
}

// The names in their canonical form (keys in lexical order), as the agent lists them.
std::string JolokiaFixture::BrokerMBean() const {
  return R"(org.apache.activemq.artemis:broker="0.0.0.0")";
}
std::string JolokiaFixture::AddressMBean(const std::string& address) const {
  return R"(org.apache.activemq.artemis:address=")" + address +
         R"(",broker="0.0.0.0",component=addresses)";
}
std::string JolokiaFixture::QueueMBean(const std::string& address, const std::string& routing,
                                       const std::string& queue) const {
  return R"(org.apache.activemq.artemis:address=")" + address +
         R"(",broker="0.0.0.0",component=addresses,queue=")" + queue + R"(",routing-type=")" +
         routing + R"(",subcomponent=queues)";
}

json::Value JolokiaFixture::MessageRow(int64_t id, Body kind, std::string_view body,
                                       const json::Value& properties) {
  Value row = Value::MakeObject();
  row.Set("messageID", Value::Int(id));
  row.Set("address", Value::String("orders"));
  row.Set("durable", Value::Bool(true));
  row.Set("priority", Value::Int(4));
  row.Set("timestamp", Value::Int(1700000000000 + id));
  row.Set("userID", Value::String("ID:" + std::to_string(id)));
  const int type = kind == Body::kText     ? 3
                   : kind == Body::kBytes  ? 4
                   : kind == Body::kMap    ? 5
                   : kind == Body::kObject ? 2
                                           : 0;
  row.Set("type", Value::Int(type));
  if (kind == Body::kText) {
    row.Set("text", Value::String(std::string(body)));
  } else {
    Value bytes = Value::MakeArray();
    for (char ch : body) bytes.array().push_back(Value::Int(static_cast<signed char>(ch)));
    row.Set("BodyPreview", std::move(bytes));
  }
  if (properties.is_object()) {
    for (const auto& m : properties.object()) row.Set(m.key, m.value);
  }
  return row;
}

std::vector<std::string> JolokiaFixture::MBeanNames() const {
  // Besides the broker, its addresses and queues: an acceptor, a divert of each address and
  // the JVM's own MBeans, which no pattern of the adapter may take for one of those.
  std::vector<std::string> out = {
      BrokerMBean(),
      R"(org.apache.activemq.artemis:broker="0.0.0.0",component=acceptors,name="artemis")",
      "java.lang:type=Runtime", "java.lang:name=G1 Old Gen,type=MemoryPool"};
  for (const auto& [a, addr] : addresses_) {
    out.push_back(AddressMBean(a));
    out.push_back(R"(org.apache.activemq.artemis:address=")" + a +
                  R"(",broker="0.0.0.0",component=addresses,divert="copy",subcomponent=diverts)");
    for (const auto& [q, queue] : addr.queues) out.push_back(QueueMBean(a, queue.routing_type, q));
  }
  return out;
}

void JolokiaFixture::AddFault(Fault f) {
  std::lock_guard lk(mu_);
  faults_.push_back(std::move(f));
}
void JolokiaFixture::ClearFaults() {
  std::lock_guard lk(mu_);
  faults_.clear();
}
void JolokiaFixture::SetCloseConsumerAnswer(json::Value v) {
  std::lock_guard lk(mu_);
  close_consumer_ = std::move(v);
}

std::vector<JolokiaFixture::Request> JolokiaFixture::Requests() const {
  std::lock_guard lk(mu_);
  return requests_;
}

size_t JolokiaFixture::CountItems(const std::function<bool(const json::Value&)>& pred) const {
  std::lock_guard lk(mu_);
  size_t n = 0;
  for (const auto& r : requests_) {
    for (const auto& i : r.items) n += pred(i) ? 1 : 0;
  }
  return n;
}

void JolokiaFixture::ClearRequests() {
  std::lock_guard lk(mu_);
  requests_.clear();
}

std::function<bool(const json::Value&)> JolokiaFixture::Operation(std::string prefix) {
  return [prefix](const json::Value& i) { return Text(i, "operation").rfind(prefix, 0) == 0; };
}
std::function<bool(const json::Value&)> JolokiaFixture::Attribute(std::string name) {
  return [name](const json::Value& i) { return Text(i, "attribute") == name; };
}
std::function<bool(const json::Value&)> JolokiaFixture::Type(std::string type) {
  return [type](const json::Value& i) { return Text(i, "type") == type; };
}

std::optional<Value> JolokiaFixture::QueueAttribute(const std::string& address,
                                                    const std::string& name, const Queue& q,
                                                    const std::string& attribute) const {
  if (auto o = q.overrides.find(attribute); o != q.overrides.end()) return o->second;
  int64_t size = 0;
  for (const auto& m : q.messages) {
    const Value* body = m.Find("text");
    size += 100 + (body != nullptr ? static_cast<int64_t>(body->text().size()) : 0);
  }
  int64_t consumers = 0;
  for (const auto& c : consumers_) consumers += Text(c, "queueName") == name ? 1 : 0;
  (void)address;
  if (attribute == "MessageCount") return Value::Int(static_cast<int64_t>(q.messages.size()));
  if (attribute == "PersistentSize") return Value::Int(size);
  if (attribute == "ConsumerCount") return Value::Int(consumers);
  if (attribute == "RoutingType")
    return Value::String(q.routing_type == "anycast" ? "ANYCAST" : "MULTICAST");
  if (attribute == "Durable") return Value::Bool(q.durable);
  if (attribute == "Enabled") return Value::Bool(q.enabled);
  if (attribute == "Paused") return Value::Bool(q.paused);
  if (attribute == "ID") return Value::Int(q.id);
  if (attribute == "User") return Value::String("");
  if (attribute == "FirstMessageAge") return Value::Int(q.messages.empty() ? -1 : 60000);
  if (attribute == "Exclusive") return Value::Bool(false);
  if (attribute == "RingSize") return Value::Int(-1);
  return std::nullopt;
}

Value JolokiaFixture::Answer(const Value& item) {
  const std::string type = Text(item, "type");
  const std::string mbean = Text(item, "mbean");
  if (type == "search") {
    auto pattern = ParseName(mbean);
    if (!pattern) {
      return Failed(item, 400, "javax.management.MalformedObjectNameException: " + mbean,
                    "javax.management.MalformedObjectNameException");
    }
    Value names = Value::MakeArray();
    for (const std::string& n : MBeanNames()) {
      auto name = ParseName(n);
      if (name && NameMatches(*pattern, *name))
        names.array().push_back(Value::String(Canonical(*name)));
    }
    return Ok(item, std::move(names));
  }
  // The MBean addressed: the broker, an address or a queue.
  // Names are equal whatever the order of their keys.
  Address* address = nullptr;
  Queue* queue = nullptr;
  std::string address_name, queue_name;
  auto given = ParseName(mbean);
  auto same = [&](const std::string& name) {
    auto n = ParseName(name);
    return given && n && !given->more_keys && n->domain == given->domain && n->keys == given->keys;
  };
  auto not_found = [&] {
    return Failed(item, 404, "javax.management.InstanceNotFoundException: " + mbean,
                  "javax.management.InstanceNotFoundException");
  };
  if (!same(BrokerMBean())) {
    for (auto& [a, addr] : addresses_) {
      if (same(AddressMBean(a))) {
        address = &addr;
        address_name = a;
      }
      for (auto& [q, qu] : addr.queues) {
        if (same(QueueMBean(a, qu.routing_type, q))) {
          queue = &qu;
          address_name = a;
          queue_name = q;
        }
      }
    }
    if (address == nullptr && queue == nullptr) return not_found();
  }
  if (type == "read") {
    const std::string attr = Text(item, "attribute");
    std::optional<Value> v;
    if (queue != nullptr) {
      v = QueueAttribute(address_name, queue_name, *queue, attr);
    } else if (address != nullptr) {
      int64_t size = 0, count = 0;
      for (const auto& [q, qu] : address->queues) {
        count += static_cast<int64_t>(qu.messages.size());
        if (auto s = QueueAttribute(address_name, q, qu, "PersistentSize"); s && s->is_number()) {
          size += std::stoll(s->text());
        }
      }
      if (attr == "AddressSize") v = Value::Int(size);
      if (attr == "MessageCount") v = Value::Int(count);
      if (attr == "Paused") v = Value::Bool(address->paused);
      if (attr == "RoutingTypes") v = Strings(address->routing_types);
    } else if (auto it = broker_attrs_.find(attr); it != broker_attrs_.end()) {
      v = it->second;
    }
    if (!v) {
      return Failed(item, 404,
                    "javax.management.AttributeNotFoundException: No such attribute: " + attr,
                    "javax.management.AttributeNotFoundException");
    }
    return Ok(item, *v);
  }
  if (type != "exec") return Refused(item, "Type " + type + " is not a valid type");
  const std::string operation = Text(item, "operation");
  const std::string op = OperationName(operation);
  auto no_op = [&] {
    return Refused(item, "No operation " + operation + " found on MBean " + mbean);
  };
  // The operation as the broker declares it: a name with one signature, or the signature given.
  // A getter of a queue attribute stands for itself.
  const bool getter = queue != nullptr && (op.rfind("get", 0) == 0 || op.rfind("is", 0) == 0);
  if (!getter) {
    const auto& ops = OperationsOf(queue != nullptr     ? "queue"
                                   : address != nullptr ? "address"
                                                        : "broker");
    auto it = ops.find(op);
    if (it == ops.end()) return no_op();
    const std::vector<std::string>* sig = nullptr;
    if (size_t open = operation.find('('); open != std::string::npos) {
      std::string inner = operation.substr(open + 1);
      if (!inner.empty() && inner.back() == ')') inner.pop_back();
      const std::vector<std::string> wanted = SplitCommas(inner);
      for (const auto& declared : it->second) {
        if (SameSignature(declared, wanted)) sig = &declared;
      }
      if (sig == nullptr) return no_op();
    } else if (it->second.size() > 1) {
      std::string found;
      for (const auto& declared : it->second)
        found += (found.empty() ? "" : ", ") + SignatureText(declared);
      return Refused(item, "Operation " + op + " on MBean " + mbean +
                               " is overloaded. Signatures found: " + found +
                               ". Please use a signature in the operation name.");
    } else {
      sig = &it->second.front();
    }
    const Value* args = item.Find("arguments");
    const size_t given_args = args != nullptr && args->is_array() ? args->array().size() : 0;
    if (given_args != sig->size()) {
      return Refused(item, "Invalid number of operation arguments. Operation " + op + " on " +
                               mbean + " requires " + std::to_string(sig->size()) +
                               " parameters, not " + std::to_string(given_args));
    }
    for (size_t i = 0; i < given_args; ++i) {
      if (auto why = Unconvertible((*sig)[i], args->array()[i])) {
        return Failed(item, 400, why->second, why->first);
      }
    }
  }
  if (queue != nullptr) {
    if (op == "sendMessage") {
      Value row = Value::MakeObject();
      row.Set("messageID", Value::Int(next_message_id_++));
      row.Set("address", Value::String(address_name));
      row.Set("durable", Value::Bool(Arg(item, 3) == "true"));
      row.Set("priority", Value::Int(4));
      row.Set("timestamp", Value::Int(1700000000000 + next_message_id_));
      row.Set("userID", Value::String("ID:" + std::to_string(next_message_id_)));
      row.Set("type", Value::Int(3));
      row.Set("text", Value::String(Arg(item, 2)));
      const Value* args = item.Find("arguments");
      if (args != nullptr && args->is_array() && !args->array().empty() &&
          args->array()[0].is_object() && !args->array()[0].object().empty()) {
        row.Set("StringProperties", args->array()[0]);
      }
      queue->messages.push_back(std::move(row));
      return Ok(item, Value());
    }
    if (op == "browse") return Ok(item, Value::MakeArray(queue->messages));
    if (op == "listMessagesAsJSON") {
      return Ok(item, Value::String(json::Serialize(Value::MakeArray(queue->messages))));
    }
    if (op == "removeAllMessages") {
      auto n = static_cast<int64_t>(queue->messages.size());
      queue->messages.clear();
      return Ok(item, Value::Int(n));
    }
    if (op == "disable" || op == "enable") {
      queue->enabled = op == "enable";
      return Ok(item, Value());
    }
    if (op == "pause" || op == "resume") {
      queue->paused = op == "pause";
      return Ok(item, Value());
    }
    std::string attr = op.rfind("get", 0) == 0  ? op.substr(3)
                       : op.rfind("is", 0) == 0 ? op.substr(2)
                                                : "";
    if (!attr.empty()) {
      Queue plain = *queue;
      plain.overrides.clear();
      if (auto v = QueueAttribute(address_name, queue_name, plain, attr)) return Ok(item, *v);
    }
    return no_op();
  }
  if (address != nullptr) {
    if (op == "purge") {
      int64_t n = 0;
      for (auto& [q, qu] : address->queues) {
        n += static_cast<int64_t>(qu.messages.size());
        qu.messages.clear();
      }
      return Ok(item, Value::Int(n));
    }
    if (op == "pause" || op == "resume") {
      address->paused = op == "pause";
      return Ok(item, Value());
    }
    return no_op();
  }
  // The broker.
  auto list_text = [&](const std::vector<Value>& v) {
    return Ok(item, Value::String(json::Serialize(Value::MakeArray(v))));
  };
  if (op == "createAddress" || op == "updateAddress") {
    std::vector<std::string> types = SplitCommas(Arg(item, 1));
    if (op == "createAddress" && addresses_.count(Arg(item, 0)) > 0) {
      return Failed(item, 500, "javax.management.MBeanException: Address already exists");
    }
    addresses_[Arg(item, 0)].routing_types = types;
    return Ok(item, Value::String("{}"));
  }
  if (op == "deleteAddress") {
    if (addresses_.erase(Arg(item, 0)) == 0) {
      return Failed(item, 500, "javax.management.MBeanException: Address does not exist");
    }
    return Ok(item, Value());
  }
  if (op == "createQueue") {
    Queue q;
    q.routing_type = Arg(item, 1) == "MULTICAST" ? "multicast" : "anycast";
    q.durable = Arg(item, 4) == "true";
    q.id = next_message_id_++;
    addresses_[Arg(item, 0)].queues[Arg(item, 2)] = q;
    return Ok(item, Value());
  }
  if (op == "destroyQueue") {
    for (auto& [a, addr] : addresses_) {
      if (addr.queues.erase(Arg(item, 0)) > 0) return Ok(item, Value());
    }
    return Failed(
        item, 500,
        "javax.management.MBeanException: AMQ229017: Queue " + Arg(item, 0) + " does not exist");
  }
  if (op == "updateQueue") {
    auto cfg = json::Parse(Arg(item, 0));
    std::string name = cfg && cfg->is_object() ? Text(*cfg, "name") : "";
    for (auto& [a, addr] : addresses_) {
      auto it = addr.queues.find(name);
      if (it == addr.queues.end()) continue;
      Value out = Value::MakeObject();
      out.Set("address", Value::String(a));
      out.Set("durable", Value::String(it->second.durable ? "true" : "false"));
      for (const auto& m : cfg->object()) out.Set(m.key, m.value);
      return Ok(item, Value::String(json::Serialize(out)));
    }
    return Failed(item, 500,
                  "javax.management.MBeanException: AMQ229017: Queue " + name + " does not exist");
  }
  if (op == "listConnectionsAsJSON") return list_text(connections_);
  if (op == "listSessions") return Ok(item, Strings(conn_sessions_[Arg(item, 0)]));
  if (op == "listSessionsAsJSON") {
    std::vector<Value> mine;
    for (const auto& s : sessions_) {
      const auto& ids = conn_sessions_[Arg(item, 0)];
      if (std::find(ids.begin(), ids.end(), Text(s, "sessionID")) != ids.end()) mine.push_back(s);
    }
    return list_text(mine);
  }
  if (op == "listAllSessionsAsJSON") return list_text(sessions_);
  if (op == "listAllConsumersAsJSON") return list_text(consumers_);
  if (op == "listProducersInfoAsJSON") return list_text(producers_);
  if (op == "closeConnectionWithID") {
    connections_.erase(
        std::remove_if(connections_.begin(), connections_.end(),
                       [&](const Value& c) { return Text(c, "connectionID") == Arg(item, 0); }),
        connections_.end());
    return Ok(item, Value::Bool(true));
  }
  if (op == "closeSessionWithID") return Ok(item, Value::Bool(true));
  if (op == "closeConsumerWithID") return Ok(item, close_consumer_);
  return no_op();
}

}  // namespace vorn::testing
