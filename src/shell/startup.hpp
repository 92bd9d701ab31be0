// The start-up sequence: folders, log clean-up, port clean-up, migration, backend launch,
// readiness wait, then the main window. Failures of the migration, the launch and the wait are
// fatal: a message dialog, then the shell exits with status 1.
#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"
#include "src/shell/folders.hpp"
#include "src/shell/port_utils.hpp"
#include "src/shell/service_manager.hpp"
#include "src/shell/state.hpp"

namespace vorn::shell {

// What the start-up sequence needs from the windowing layer; called from the start-up thread.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // Sends an event to every window's page.
  virtual void EmitEvent(std::string_view event, std::string_view payload_json) = 0;
  // Builds the hidden main window, shows it and closes the loading window.
  virtual Status CreateMainWindow() = 0;
  // Shows a message dialog and waits until the user dismisses it.
  virtual void ShowMessageDialog(const std::string& title, const std::string& text) = 0;
  // Ends the event loop; the shell then runs its exit handling and exits with `code`.
  virtual void RequestExit(int code) = 0;
};

struct StartupOptions {
  EnvLookup env = ProcessEnv();
  ReadinessOptions readiness;
};

void RunStartup(ShellHost& host, AppState& state, ServiceManager& services,
                const StartupOptions& options, std::stop_token stop = {});

}  // namespace vorn::shell
