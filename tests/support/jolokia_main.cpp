// The tests' Jolokia endpoint as a program, for the browser tests of the Artemis screens:
// `vorn_jolokia_fixture ADDRESS` listens on ADDRESS:8161 with a small broker (addresses with
// queues and messages, connections, sessions, consumers, producers), prints "READY" once it
// listens, and runs until its standard input closes. It exits with status 2 when the address
// cannot be bound (another run holds it), so a caller can try the next one.
#include <cstdio>
#include <iostream>
#include <string>

#include "internal/platform/json/json_reader.hpp"
#include "tests/support/jolokia.hpp"

namespace {

using vorn::json::Value;

Value Parse(const char* text) { return *vorn::json::Parse(text); }

Value Message(int64_t id, const std::string& address, const std::string& text, bool durable) {
  Value m = Value::MakeObject();
  m.Set("messageID", Value::Int(id));
  m.Set("address", Value::String(address));
  m.Set("durable", Value::Bool(durable));
  m.Set("priority", Value::Int(4));
  m.Set("timestamp", Value::Int(1700000000000 + id * 1000));
  m.Set("userID", Value::String("ID:" + std::to_string(id)));
  m.Set("text", Value::String(text));
  return m;
}

void Seed(vorn::testing::JolokiaFixture& f) {
  auto lk = f.Lock();
  auto& orders = f.Addresses()["orders"];
  orders.routing_types = {"ANYCAST"};
  auto& q = orders.queues["orders.q"];
  q.id = 11;
  q.messages = {Message(1, "orders", R"({"order": 1})", true), Message(2, "orders", "plain text", false),
                Message(3, "orders", R"({"order": 3, "note": "big one"})", true)};
  auto& paused = orders.queues["orders.paused"];
  paused.id = 12;
  paused.paused = true;
  paused.enabled = false;
  auto& events = f.Addresses()["events"];
  events.routing_types = {"MULTICAST", "ANYCAST"};
  events.paused = true;
  events.queues["events.all"].routing_type = "multicast";
  events.queues["events.all"].id = 13;
  f.Addresses()["empty.address"].routing_types = {"ANYCAST"};
  f.Addresses()["activemq.management.x"].routing_types = {"MULTICAST"};
  f.Connections() = {
      Parse(R"({"connectionID":"c1","clientAddress":"/10.0.0.1:5000","creationTime":1700000000000,)"
            R"("implementation":"RemotingConnectionImpl","sessionCount":1})"),
      Parse(R"({"connectionID":"c2","clientAddress":"/10.0.0.2:5001","creationTime":1700000100000,)"
            R"("implementation":"RemotingConnectionImpl","sessionCount":0})")};
  f.ConnectionSessions()["c1"] = {"s1"};
  f.Sessions() = {Parse(R"({"sessionID":"s1","connectionID":"c1","principal":"bob","consumerCount":1,)"
                        R"("creationTime":1700000000000})")};
  f.Consumers() = {Parse(R"({"consumerID":5,"connectionID":"c1","sessionID":"s1","queueName":"orders.q",)"
                         R"("addressName":"orders","browseOnly":false,"deliveringCount":2,)"
                         R"("creationTime":1700000000000})")};
  f.Producers() = {Parse(R"({"connectionID":"c1","sessionID":"s1","destination":"orders::orders.q",)"
                         R"("msgSent":4,"lastUUIDSent":"u-42"})")};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: vorn_jolokia_fixture ADDRESS\n";
    return 1;
  }
  vorn::testing::JolokiaFixture fixture(argv[1]);
  Seed(fixture);
  if (!fixture.Start()) return 2;
  std::cout << "READY " << fixture.BrokerUrl() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
