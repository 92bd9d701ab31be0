#include "tests/support/nats.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorn::testing {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Own {
  std::string dir;
  ~Own() {
    if (!dir.empty()) {
      std::string cmd = "/bin/bash " VORN_SOURCE_DIR "/scripts/test-nats.sh stop '" + dir + "'";
      (void)std::system(cmd.c_str());
    }
  }
};

}  // namespace

const NatsServers& Nats() {
  static Own own;
  static const NatsServers servers = [] {
    std::string dir;
    if (const char* d = std::getenv("VORN_TEST_NATS_DIR"); d != nullptr && *d != '\0') {
      dir = d;
    } else {
      char tmpl[] = "/tmp/vorn-nats-XXXXXX";
      if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
      dir = tmpl;
      std::string cmd =
          "/bin/bash " VORN_SOURCE_DIR "/scripts/test-nats.sh start '" + dir + "' >/dev/null";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("test-nats.sh start failed");
      own.dir = dir;
    }
    NatsServers s;
    std::istringstream ports(ReadAll(dir + "/ports"));
    std::string name;
    int port = 0;
    while (ports >> name >> port) {
      if (name == "open") s.open = port;
      if (name == "user") s.user = port;
      if (name == "token") s.token = port;
      if (name == "tls") s.tls = port;
      if (name == "tls_untrusted") s.tls_untrusted = port;
      if (name == "tls_misnamed") s.tls_misnamed = port;
    }
    s.ca_file = dir + "/ca.pem";
    s.password = ReadAll(dir + "/password");
    s.token_text = ReadAll(dir + "/token");
    if (s.open == 0 || s.user == 0 || s.token == 0 || s.tls == 0 || s.tls_untrusted == 0 ||
        s.tls_misnamed == 0) {
      throw std::runtime_error("no NATS ports");
    }
    return s;
  }();
  return servers;
}

}  // namespace vorn::testing
