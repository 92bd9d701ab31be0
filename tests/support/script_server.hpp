// Test support: a server of the tests' own started by one of the project's scripts
// (scripts/test-<name>.sh start|stop DIR, which writes the port to DIR/port). Under CTest a
// fixture starts it once and names its folder in an environment variable; a test program run by
// hand starts one of its own in its scratch folder and stops it at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vorn::testing {

class ScriptServer {
 public:
  ScriptServer(std::string script, std::string dir_variable, std::string subdir)
      : script_(std::move(script)),
        variable_(std::move(dir_variable)),
        subdir_(std::move(subdir)) {}
  // `prepare` (when given) readies the scratch folder before a server of its own starts in it.
  void Start(const std::function<void(const std::string& base)>& prepare = {});
  void Stop();
  uint16_t Port() const { return port_; }
  // The server's folder, once started.
  const std::string& Dir() const { return dir_; }

 private:
  void Run(const std::string& cmd) const;
  std::string script_, variable_, subdir_, dir_;
  bool own_ = false;
  uint16_t port_ = 0;
};

}  // namespace vorn::testing
