// Test support: a Jolokia endpoint of the tests' own that stands in for an Artemis broker's
// management console. It listens on <address>:8161 (the port the adapter always uses, so each
// test takes a loopback address of its own), keeps a small broker (addresses with their queues
// and messages, connections, sessions, consumers, producers, the broker's attributes), answers
// searches, reads and operations with the object names the broker uses (values quoted), records
// every request, and plays faults scripted per request. It answers as the agent does: searches
// list canonical names (keys in lexical order) matched by the object-name rules (the exact key
// set unless the pattern ends in "*", "*" and "?" in values) among MBeans that include others
// than the adapter's; names are equal whatever their key order; an operation must name one of
// the broker's signatures (a bare name of an overloaded operation is refused as overloaded) and
// take as many arguments as it declares, of convertible types; unknown MBeans, attributes and
// operations are answered with the agent's status and error type; a refused login is a 401 with
// its WWW-Authenticate challenge.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/json/json_value.hpp"

namespace vorn::testing {

class JolokiaFixture {
 public:
  struct Queue {
    std::string routing_type = "anycast";
    bool durable = true, enabled = true, paused = false;
    int64_t id = 0;
    std::vector<json::Value> messages;  // rows as the broker lists them
    // Attributes that differ from the model's (set to null, or of another kind); a name mapped to
    // nothing is absent from the queue.
    std::map<std::string, std::optional<json::Value>> overrides;
  };
  struct Address {
    std::vector<std::string> routing_types = {"ANYCAST"};
    bool paused = false;
    std::map<std::string, Queue> queues;
  };

  // One recorded HTTP request: its headers of interest and body, and each Jolokia item.
  struct Request {
    std::string authorization, origin, requested_by, content_type;
    std::string body;
    std::vector<json::Value> items;
  };

  // A scripted fault, played once by the first request item it matches: `match` sees the item
  // (type, mbean, attribute, operation). It answers the whole HTTP request with `http_status`
  // and `http_body` (`empty_body`: status 200 with no body), or the item with `item_status` and
  // `error` (an error text that may name the operation: "Operation ... is overloaded").
  struct Fault {
    std::function<bool(const json::Value& item)> match;
    int http_status = 0;
    std::string http_body;
    bool empty_body = false;
    int item_status = 0;
    std::string error;
    bool sticky = false;  // plays on every match

    using Match = std::function<bool(const json::Value& item)>;
    static Fault Http(Match m, int status, std::string body = "") {
      Fault f;
      f.match = std::move(m);
      f.http_status = status;
      f.http_body = std::move(body);
      return f;
    }
    static Fault Empty(Match m) {
      Fault f;
      f.match = std::move(m);
      f.empty_body = true;
      return f;
    }
    static Fault Item(Match m, int status, std::string error) {
      Fault f;
      f.match = std::move(m);
      f.item_status = status;
      f.error = std::move(error);
      return f;
    }
  };

  // The kinds of message body, and a message row as the broker's browse lists it: the common
  // members, the type code (text 3, bytes 4, map 5, object 2, an empty message 0), the body by
  // its kind (a text under "text"; the bytes of any other body as a list of numbers under
  // "BodyPreview", empty for an empty message) and the property tables given (each a JSON
  // object of typed values under its table's name, "IntProperties", "BooleanProperties", ...).
  enum class Body { kText, kBytes, kMap, kObject, kEmpty };
  static json::Value MessageRow(int64_t id, Body kind, std::string_view body,
                                const json::Value& properties);

  // Credentials are checked when User() is not empty (401 otherwise).
  explicit JolokiaFixture(std::string address);
  ~JolokiaFixture();
  JolokiaFixture(const JolokiaFixture&) = delete;
  JolokiaFixture& operator=(const JolokiaFixture&) = delete;

  bool Start();
  const std::string& Host() const { return address_; }
  std::string BrokerUrl() const { return "tcp://" + address_ + ":61616"; }

  // The broker model; change it under Lock().
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mu_); }
  std::map<std::string, Address>& Addresses() { return addresses_; }
  std::map<std::string, std::optional<json::Value>>& BrokerAttributes() { return broker_attrs_; }
  std::vector<json::Value>& Connections() { return connections_; }
  std::map<std::string, std::vector<std::string>>& ConnectionSessions() { return conn_sessions_; }
  std::vector<json::Value>& Sessions() { return sessions_; }
  std::vector<json::Value>& Consumers() { return consumers_; }
  std::vector<json::Value>& Producers() { return producers_; }
  std::string& User() { return user_; }
  std::string& Password() { return password_; }

  void AddFault(Fault f);
  void ClearFaults();
  // Answers of "closeConsumerWithID" (default true).
  void SetCloseConsumerAnswer(json::Value v);

  std::vector<Request> Requests() const;
  // The items of every request so far that `pred` matches.
  size_t CountItems(const std::function<bool(const json::Value& item)>& pred) const;
  void ClearRequests();

  // Item matchers.
  static std::function<bool(const json::Value&)> Operation(std::string prefix);
  static std::function<bool(const json::Value&)> Attribute(std::string name);
  static std::function<bool(const json::Value&)> Type(std::string type);

  // The names of the broker, an address and a queue, in their canonical form.
  std::string BrokerMBean() const;
  std::string AddressMBean(const std::string& address) const;
  std::string QueueMBean(const std::string& address, const std::string& routing,
                         const std::string& queue) const;

  struct Impl;

 private:
  // The answer to one item, under the lock.
  json::Value Answer(const json::Value& item);
  // Every MBean the broker registers, under the lock.
  std::vector<std::string> MBeanNames() const;
  std::optional<json::Value> QueueAttribute(const std::string& address, const std::string& name,
                                            const Queue& q, const std::string& attribute) const;

  std::string address_;
  std::unique_ptr<Impl> impl_;
  mutable std::mutex mu_;
  std::map<std::string, Address> addresses_;
  std::map<std::string, std::optional<json::Value>> broker_attrs_;
  std::vector<json::Value> connections_, sessions_, consumers_, producers_;
  std::map<std::string, std::vector<std::string>> conn_sessions_;
  std::vector<Fault> faults_;
  std::vector<Request> requests_;
  json::Value close_consumer_ = json::Value::Bool(true);
  std::string user_ = "admin", password_ = "s3cret";
  int64_t next_message_id_ = 100;
};

}  // namespace vorn::testing
