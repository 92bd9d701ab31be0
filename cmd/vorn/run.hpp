// The backend's composition root: start-up, serving, and shutdown in a fixed order.
#pragma once

#include <functional>
#include <string>

#include "internal/platform/base/error.hpp"
#include "internal/platform/base/service_context.hpp"

namespace vorn::cmd {

struct RunOptions {
  std::string db_path, workflow_db_path, log_level;  // the raw flag values; empty overrides nothing
  std::string config_dir = ".";                       // where "./configs" and "." are searched
  // When not empty, every request must present it in the session cookie (http/session.hpp).
  std::string session_secret;
  // Called once the server listens, with the port bound (tests use port "0").
  std::function<void(uint16_t port)> on_listening;
};

// Starts the backend, serves until `svc` ends, shuts down. Returns no error after a normal
// shutdown; a start-up failure is returned after closing what was opened.
Status Run(ServiceContext& svc, const RunOptions& opts);

// The flags and the exit status of the program (0, 1 or 2).
int Main(int argc, char** argv);

}  // namespace vorn::cmd
