// The commands the interface invokes through the page bridge: the shell's own four
// ("get_app_version", "open_logs_folder", "set_unsaved_changes", "check_unsaved_changes") and the
// plug-in commands it uses, each admitted only from the shell's two windows and, for plug-in
// commands, only as the permission list grants.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "src/shell/folders.hpp"
#include "src/shell/process.hpp"
#include "src/shell/state.hpp"
#include "src/shell/task_runner.hpp"

namespace vorn::shell {

struct SaveDialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};
struct SaveDialogOptions {
  std::string title;
  std::string default_path;
  std::vector<SaveDialogFilter> filters;
};

// What the commands need from the windowing layer. Called on the dispatcher's calling thread
// (the main thread in the application); `done` may be called later from any thread.
class CommandHost {
 public:
  virtual ~CommandHost() = default;
  virtual void ShowSaveDialog(const SaveDialogOptions& options,
                              std::function<void(std::optional<std::string>)> done) = 0;
  virtual Status SetWindowTitle(std::string_view label, const std::string& title) = 0;
  virtual void RequestRestart() = 0;
  virtual void RequestExit(int code) = 0;
};

// Runs the system's opener ("xdg-open" and one argument) and waits for it.
using Opener = std::function<Result<ExitStatus>(const std::vector<std::string>& argv)>;
Opener SystemOpener();

// The interface's short names of the plug-in commands it uses ("save_file_dialog",
// "write_text_file", "update_check", "update_download_and_install", "restart_app") as their
// plug-in command keys; any other name unchanged.
std::string_view PluginCommandFor(std::string_view name);

struct CallContext {
  std::string window_label;
  bool local_origin = false;  // the page was served from the application's asset origin
};

// A command's answer: JSON text, or the rejection text.
using Reply = std::function<void(Result<std::string>)>;

class CommandDispatcher {
 public:
  CommandDispatcher(AppState& state, CommandHost& host, EnvLookup env,
                    Opener opener = SystemOpener());

  // `args_json` is a JSON object (or empty). `reply` is called exactly once, possibly from
  // another thread.
  void Invoke(const CallContext& ctx, std::string_view name, std::string_view args_json,
              Reply reply);

  // The global shortcut: on a press, opens the log folder (on the worker, never blocking the
  // caller). Releases do nothing.
  void HandleLogShortcut(bool pressed);

 private:
  Status OpenLogsFolder();
  Result<std::string> WriteTextFile(std::string_view args_json);

  AppState& state_;
  CommandHost& host_;
  EnvLookup env_;
  Opener opener_;
  TaskRunner worker_;  // last: joined before the rest goes
};

}  // namespace vorn::shell
