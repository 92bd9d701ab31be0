// Test support: a server that speaks just enough of the NATS protocol for a client to connect
// and make JetStream requests, each answered by the test's own script.
#pragma once

#include <chrono>
#include <functional>
#include <sstream>
#include <string>

#include "tests/support/hostile_server.hpp"

namespace vorn::nats::client {

using JetStreamAnswer =
    std::function<void(testing::HostilePeer&, const std::string& reply, const std::string& sid)>;

// Speaks enough of the NATS protocol for a client to connect and ask; the answer to each
// JetStream request is what `answer` sends (given the subject and id of the reply).
inline testing::HostileServer::Script Nats(JetStreamAnswer answer) {
  return [answer](testing::HostilePeer& p) {
    if (!p.Send("INFO {\"server_id\":\"hostile\",\"version\":\"2.10.0\",\"proto\":1,"
                "\"headers\":true,\"max_payload\":1048576,\"jetstream\":true}\r\n")) {
      return;
    }
    std::string buf;
    std::string sid = "1";
    while (true) {
      size_t nl;
      while ((nl = buf.find("\r\n")) == std::string::npos) {
        std::string more = p.Read(1, std::chrono::milliseconds(200));
        if (more.empty() && !p.Pause(std::chrono::milliseconds(1))) return;
        buf += more;
      }
      const std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 2);
      std::istringstream words(line);
      std::string verb, subject, reply, size;
      words >> verb;
      if (verb == "PING") {
        if (!p.Send("PONG\r\n")) return;
      } else if (verb == "SUB") {
        words >> subject >> sid;
      } else if (verb == "PUB" || verb == "HPUB") {
        words >> subject >> reply >> size;
        if (subject.rfind("$JS.API.", 0) == 0) answer(p, reply, sid);
      }
    }
  };
}

inline std::string Msg(const std::string& reply, const std::string& sid, const std::string& data) {
  return "MSG " + reply + " " + sid + " " + std::to_string(data.size()) + "\r\n" + data + "\r\n";
}

}  // namespace vorn::nats::client
