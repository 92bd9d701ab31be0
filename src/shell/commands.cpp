#include "src/shell/commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/json.hpp>

#include "src/shell/config.hpp"
#include "src/shell/log.hpp"
#include "src/shell/permissions.hpp"

namespace vorn::shell {

namespace json = boost::json;

namespace {

std::string Json(const json::value& v) { return json::serialize(v); }
const std::string kNull = "null";

Result<json::object> ParseArgs(std::string_view name, std::string_view text) {
  if (text.empty()) return json::object();
  boost::system::error_code ec;
  json::value v = json::parse(text, ec);
  if (ec) return Failf("invalid args for command `{}`: {}", name, ec.message());
  if (v.is_null()) return json::object();
  if (!v.is_object()) return Failf("invalid args for command `{}`: expected an object", name);
  return std::move(v.as_object());
}

Result<std::string> StringArg(std::string_view command, const json::object& args,
                              std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->value().is_string()) {
    return Failf("invalid args `{}` for command `{}`: expected a string", key, command);
  }
  return std::string(it->value().as_string());
}

bool IsShellWindow(std::string_view label) { return label == "loading" || label == "main"; }

Status WriteWholeFile(const std::string& path, std::string_view contents) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Failf("{}: {}", path, std::strerror(errno));
  while (!contents.empty()) {
    ssize_t n = ::write(fd, contents.data(), contents.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno;
      ::close(fd);
      return Failf("{}: {}", path, std::strerror(e));
    }
    contents.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return Failf("{}: {}", path, std::strerror(errno));
  return {};
}

Status RunOpener(const Opener& opener, const std::string& target) {
  auto status = opener({"xdg-open", target});
  if (!status) return Fail(status.error());
  if (!status->Success()) {
    return Fail(status->code ? fmt::format("xdg-open: exit status {}", *status->code)
                             : fmt::format("xdg-open: ended by signal {}", status->signal));
  }
  return {};
}

SaveDialogOptions ParseSaveOptions(const json::object& args) {
  const json::object* o = &args;
  if (auto it = args.find("options"); it != args.end() && it->value().is_object()) {
    o = &it->value().as_object();
  }
  SaveDialogOptions opts;
  if (auto it = o->find("title"); it != o->end() && it->value().is_string()) {
    opts.title = std::string(it->value().as_string());
  }
  if (auto it = o->find("defaultPath"); it != o->end() && it->value().is_string()) {
    opts.default_path = std::string(it->value().as_string());
  }
  if (auto it = o->find("filters"); it != o->end() && it->value().is_array()) {
    for (const auto& f : it->value().as_array()) {
      if (!f.is_object()) continue;
      SaveDialogFilter filter;
      if (auto n = f.as_object().find("name"); n != f.as_object().end() && n->value().is_string()) {
        filter.name = std::string(n->value().as_string());
      }
      if (auto e = f.as_object().find("extensions");
          e != f.as_object().end() && e->value().is_array()) {
        for (const auto& ext : e->value().as_array()) {
          if (ext.is_string()) filter.extensions.emplace_back(ext.as_string());
        }
      }
      opts.filters.push_back(std::move(filter));
    }
  }
  return opts;
}

}  // namespace

Opener SystemOpener() {
  return [](const std::vector<std::string>& argv) { return RunDiscardingOutput(argv); };
}

CommandDispatcher::CommandDispatcher(AppState& state, CommandHost& host, EnvLookup env,
                                     Opener opener)
    : state_(state), host_(host), env_(std::move(env)), opener_(std::move(opener)) {}

Status CommandDispatcher::OpenLogsFolder() {
  auto app_data = AppDataFolder(env_);
  if (!app_data) return Failf("Не удалось определить путь к логам: {}", app_data.error().Text());
  const auto logs = *app_data / "logs";
  if (auto made = CreatePrivateFolders(logs); !made) {
    return Failf("Не удалось создать директорию логов: {}", made.error().Text());
  }
  if (auto opened = RunOpener(opener_, logs.string()); !opened) {
    return Failf("Не удалось открыть папку с логами: {}", opened.error().Text());
  }
  return {};
}

void CommandDispatcher::HandleLogShortcut(bool pressed) {
  if (!pressed) return;
  LogInfo(kTargetLib, "Горячая клавиша нажата — открытие папки логов");
  worker_.Post([this] {
    auto app_data = AppDataFolder(env_);
    if (!app_data) return;
    const auto logs = *app_data / "logs";
    (void)CreatePrivateFolders(logs);
    if (auto opened = RunOpener(opener_, logs.string()); !opened) {
      LogError(kTargetLib, "Ошибка при открытии папки с логами: {}", opened.error().Text());
    } else {
      LogInfo(kTargetLib, "Папка логов открыта: {}", logs.string());
    }
  });
}

Result<std::string> CommandDispatcher::WriteTextFile(std::string_view args_json) {
  constexpr std::string_view kName = "plugin:fs|write_text_file";
  VORN_ASSIGN_OR_RETURN(json::object args, ParseArgs(kName, args_json));
  VORN_ASSIGN_OR_RETURN(std::string path, StringArg(kName, args, "path"));
  VORN_ASSIGN_OR_RETURN(std::string contents, StringArg(kName, args, "contents"));
  // No folder is granted to the file-system commands: only a path the user picked in the save
  // dialog during this run may be written.
  if (!state_.IsWritePathAdmitted(path)) return Failf("forbidden path: {}", path);
  VORN_TRY(WriteWholeFile(path, contents));
  return kNull;
}

std::string_view PluginCommandFor(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kAliases[] = {
      {"save_file_dialog", "plugin:dialog|save"},
      {"write_text_file", "plugin:fs|write_text_file"},
      {"update_check", "plugin:updater|check"},
      {"update_download_and_install", "plugin:updater|download_and_install"},
      {"restart_app", "plugin:process|restart"},
  };
  for (const auto& [alias, key] : kAliases) {
    if (alias == name) return key;
  }
  return name;
}

void CommandDispatcher::Invoke(const CallContext& ctx, std::string_view requested,
                               std::string_view args_json, Reply reply) {
  const std::string_view name = PluginCommandFor(requested);
  // The name only: arguments may carry file contents.
  LogDebug(kTargetLib, "Команда интерфейса {} из окна \"{}\"", name, ctx.window_label);
  if (!IsShellWindow(ctx.window_label) || !ctx.local_origin) {
    reply(Failf("{} not allowed on window \"{}\"", name, ctx.window_label));
    return;
  }
  // The shell's own commands.
  if (name == "get_app_version") {
    reply(Json(json::string(kAppVersion)));
    return;
  }
  if (name == "check_unsaved_changes") {
    reply(Json(json::value(state_.HasUnsavedChanges())));
    return;
  }
  if (name == "set_unsaved_changes") {
    auto args = ParseArgs(name, args_json);
    if (!args) {
      reply(Fail(args.error()));
      return;
    }
    auto it = args->find("hasChanges");
    if (it == args->end() || !it->value().is_bool()) {
      reply(
          Fail("invalid args `hasChanges` for command `set_unsaved_changes`: expected a boolean"));
      return;
    }
    state_.SetUnsavedChanges(it->value().as_bool());
    reply(kNull);
    return;
  }
  if (name == "open_logs_folder") {
    worker_.Post([this, reply = std::move(reply)] {
      auto done = OpenLogsFolder();
      if (done) {
        reply(kNull);
      } else {
        reply(Fail(done.error()));
      }
    });
    return;
  }
  if (name.substr(0, 7) != "plugin:") {
    reply(Failf("command {} not found", name));
    return;
  }

  if (auto allowed = CheckCommandPermission(name, ctx.window_label, ctx.local_origin); !allowed) {
    reply(Fail(allowed.error()));
    return;
  }
  auto args = ParseArgs(name, args_json);
  if (!args) {
    reply(Fail(args.error()));
    return;
  }
  if (name == "plugin:app|version") {
    reply(Json(json::string(kAppVersion)));
  } else if (name == "plugin:app|name") {
    reply(Json(json::string(kProductName)));
  } else if (name == "plugin:app|identifier") {
    reply(Json(json::string(kAppIdentifier)));
  } else if (name == "plugin:dialog|save") {
    host_.ShowSaveDialog(ParseSaveOptions(*args),
                         [this, reply = std::move(reply)](std::optional<std::string> path) {
                           if (!path) {
                             reply(kNull);
                             return;
                           }
                           state_.AdmitWritePath(*path);
                           reply(Json(json::string(*path)));
                         });
  } else if (name == "plugin:fs|write_text_file") {
    reply(WriteTextFile(args_json));
  } else if (name == "plugin:updater|check") {
    reply(kNull);  // no update feed is served for this platform
  } else if (name == "plugin:updater|download_and_install" || name == "plugin:updater|download" ||
             name == "plugin:updater|install") {
    reply(Fail("Нет доступных обновлений"));
  } else if (name == "plugin:process|restart") {
    reply(kNull);
    host_.RequestRestart();
  } else if (name == "plugin:process|exit") {
    int code = 0;
    if (auto it = args->find("code"); it != args->end() && it->value().is_int64()) {
      code = static_cast<int>(it->value().as_int64());
    }
    reply(kNull);
    host_.RequestExit(code);
  } else if (name == "plugin:window|set_title") {
    auto title = StringArg(name, *args, "value");
    if (!title) title = StringArg(name, *args, "title");
    if (!title) {
      reply(Fail(title.error()));
      return;
    }
    std::string label = ctx.window_label;
    if (auto it = args->find("label"); it != args->end() && it->value().is_string()) {
      label = std::string(it->value().as_string());
    }
    auto set = host_.SetWindowTitle(label, *title);
    reply(set ? Result<std::string>(kNull) : Result<std::string>(Fail(set.error())));
  } else if (name == "plugin:opener|open_url") {
    auto url = StringArg(name, *args, "url");
    if (!url) {
      reply(Fail(url.error()));
      return;
    }
    if (!IsOpenUrlAllowed(*url)) {
      reply(Failf("url not allowed on the configured scope: {}", *url));
      return;
    }
    worker_.Post([this, target = *url, reply = std::move(reply)] {
      auto opened = RunOpener(opener_, target);
      reply(opened ? Result<std::string>(kNull) : Result<std::string>(Fail(opened.error())));
    });
  } else {
    reply(Failf("command {} is not available in this shell", name));
  }
}

}  // namespace vorn::shell
