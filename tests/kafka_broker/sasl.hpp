// The server side of the SASL mechanisms the test broker accepts: PLAIN and SCRAM-SHA-256/512.
#pragma once

#include <map>
#include <string>

namespace vorn::testing::kafka {

class SaslServer {
 public:
  // `users` maps a user name to its password.
  SaslServer(std::string mechanism, std::map<std::string, std::string> users);

  struct Step {
    std::string response;  // the bytes for the client
    bool done = false;     // authenticated
    bool failed = false;   // refused; `error` says why
    std::string error;
  };
  Step Next(const std::string& token);
  const std::string& user() const { return user_; }

 private:
  Step Plain(const std::string& token);
  Step ScramFirst(const std::string& token);
  Step ScramFinal(const std::string& token);

  std::string mechanism_;
  std::map<std::string, std::string> users_;
  int stage_ = 0;
  std::string user_, client_first_bare_, server_first_, nonce_, salt_;
};

}  // namespace vorn::testing::kafka
