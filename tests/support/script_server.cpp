#include "tests/support/script_server.hpp"

#include <cstdlib>
#include <stdexcept>

#include "tests/support/process.hpp"

#ifndef VORN_SOURCE_DIR
#define VORN_SOURCE_DIR "."
#endif

namespace vorn::testing {

void ScriptServer::Run(const std::string& cmd) const {
  auto p = Process::Start(
      {"/bin/bash", std::string(VORN_SOURCE_DIR) + "/scripts/" + script_, cmd, dir_}, TempDir());
  auto status = p.Wait(std::chrono::seconds(120));
  if (!status || *status != 0) {
    throw std::runtime_error(script_ + " " + cmd + " failed: " + p.Err());
  }
}

void ScriptServer::Start(const std::function<void(const std::string& base)>& prepare) {
  if (port_ != 0) return;
  if (const char* dir = std::getenv(variable_.c_str()); dir != nullptr && *dir != '\0') {
    dir_ = dir;
  } else {
    std::string base = TempDir();
    if (prepare) prepare(base);
    dir_ = base + "/" + subdir_;
    Run("start");
    own_ = true;
  }
  port_ = static_cast<uint16_t>(std::stoi(ReadFile(dir_ + "/port")));
}

void ScriptServer::Stop() {
  if (own_) Run("stop");
  own_ = false;
  port_ = 0;
}

}  // namespace vorn::testing
