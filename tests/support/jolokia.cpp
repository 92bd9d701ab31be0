#include "tests/support/jolokia.hpp"

#include <algorithm>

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

Value Failed(const Value& request, int status, const std::string& error) {
  Value o = Value::MakeObject();
  o.Set("request", request);
  o.Set("error_type", Value::String("javax.management.MBeanException"));
  o.Set("error", Value::String(error));
  o.Set("status", Value::Int(status));
  return o;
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

std::string JolokiaFixture::BrokerMBean() const {
  return R"(org.apache.activemq.artemis:broker="0.0.0.0")";
}
std::string JolokiaFixture::AddressMBean(const std::string& address) const {
  return BrokerMBean() + R"(,component=addresses,address=")" + address + "\"";
}
std::string JolokiaFixture::QueueMBean(const std::string& address, const std::string& routing,
                                       const std::string& queue) const {
  return AddressMBean(address) + R"(,subcomponent=queues,routing-type=")" + routing +
         R"(",queue=")" + queue + "\"";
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
    Value names = Value::MakeArray();
    if (mbean.find("subcomponent=queues") != std::string::npos) {
      for (const auto& [a, addr] : addresses_) {
        for (const auto& [q, queue] : addr.queues) {
          names.array().push_back(Value::String(QueueMBean(a, queue.routing_type, q)));
        }
      }
    } else if (mbean.find("component=addresses") != std::string::npos) {
      for (const auto& [a, addr] : addresses_)
        names.array().push_back(Value::String(AddressMBean(a)));
    } else {
      names.array().push_back(Value::String(BrokerMBean()));
    }
    return Ok(item, std::move(names));
  }
  // The MBean addressed: the broker, an address or a queue.
  Address* address = nullptr;
  Queue* queue = nullptr;
  std::string address_name, queue_name;
  if (mbean != BrokerMBean()) {
    for (auto& [a, addr] : addresses_) {
      if (mbean == AddressMBean(a)) {
        address = &addr;
        address_name = a;
      }
      for (auto& [q, qu] : addr.queues) {
        if (mbean == QueueMBean(a, qu.routing_type, q)) {
          queue = &qu;
          address_name = a;
          queue_name = q;
        }
      }
    }
    if (address == nullptr && queue == nullptr) {
      return Failed(item, 404, "javax.management.InstanceNotFoundException: " + mbean);
    }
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
                    "javax.management.AttributeNotFoundException: No such attribute: " + attr);
    }
    return Ok(item, *v);
  }
  if (type != "exec") return Failed(item, 400, "unknown type " + type);
  const std::string op = OperationName(Text(item, "operation"));
  auto no_op = [&] {
    return Failed(
        item, 404,
        "java.lang.IllegalArgumentException: No operation " + op + " found on MBean " + mbean);
  };
  if (queue != nullptr) {
    if (op == "sendMessage") {
      Value row = Value::MakeObject();
      row.Set("messageID", Value::Int(next_message_id_++));
      row.Set("address", Value::String(address_name));
      row.Set("durable", Value::Bool(Arg(item, 3) == "true"));
      row.Set("priority", Value::Int(4));
      row.Set("timestamp", Value::Int(1700000000000 + next_message_id_));
      row.Set("userID", Value::String("ID:" + std::to_string(next_message_id_)));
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
    std::vector<std::string> types;
    std::string joined = Arg(item, 1);
    size_t start = 0;
    while (!joined.empty() && start <= joined.size()) {
      size_t comma = joined.find(',', start);
      types.push_back(joined.substr(start, comma == std::string::npos ? comma : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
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
