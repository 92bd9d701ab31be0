#include "src/shell/permission_catalogue.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace vorn::shell {

namespace {

struct ManifestSpec {
  std::string_view name;
  std::initializer_list<std::string_view> defaults;  // the commands its "default" set allows
  std::initializer_list<std::string_view> others;    // its other commands
};

// "read_text_file" -> "allow-read-text-file".
std::string CommandPermission(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id += '-';
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

std::string FolderVariable(std::string_view kind) {
  std::string v = "$";
  for (char c : kind) v += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return v;
}

ScopeValue Path(std::string value) { return {"path", std::move(value)}; }

PermissionManifest FromSpec(const ManifestSpec& spec) {
  PermissionManifest m;
  m.name = spec.name;
  std::vector<std::string_view> commands(spec.defaults);
  commands.insert(commands.end(), spec.others.begin(), spec.others.end());
  std::sort(commands.begin(), commands.end());
  for (auto command : commands) {
    m.permissions.push_back(
        {CommandPermission("allow", command), {std::string(command)}, {}, {}, {}});
    m.permissions.push_back(
        {CommandPermission("deny", command), {}, {std::string(command)}, {}, {}});
  }
  PermissionSet defaults{"default", {}};
  for (auto command : spec.defaults)
    defaults.permissions.push_back(CommandPermission("allow", command));
  m.sets.push_back(std::move(defaults));
  return m;
}

// The built-in modules of the windowing layer.
const ManifestSpec kModules[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
      "webkit_version"},
     {"app_hide", "app_show", "default_window_icon", "set_app_theme"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}, {}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"},
     {}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     {}},
    {"resources", {"close"}, {}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
      "set_visible"},
     {}},
    {"webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
     {"create_webview", "create_webview_window", "print", "reparent", "set_webview_focus",
      "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close"}},
    {"window",
     {"available_monitors",
      "close",
      "create",
      "current_monitor",
      "cursor_position",
      "destroy",
      "get_all_windows",
      "hide",
      "inner_position",
      "inner_size",
      "internal_toggle_maximize",
      "is_always_on_top",
      "is_closable",
      "is_decorated",
      "is_enabled",
      "is_focused",
      "is_fullscreen",
      "is_maximizable",
      "is_maximized",
      "is_minimizable",
      "is_minimized",
      "is_resizable",
      "is_visible",
      "monitor_from_point",
      "outer_position",
      "outer_size",
      "primary_monitor",
      "scale_factor",
      "set_title",
      "show",
      "theme",
      "title"},
     {"center", "maximize", "minimize", "request_user_attention", "set_always_on_top",
      "set_decorations", "set_focus", "set_fullscreen", "set_icon", "set_max_size", "set_min_size",
      "set_position", "set_resizable", "set_size", "start_dragging", "toggle_maximize",
      "unmaximize", "unminimize"}},
};

// The plug-ins; the file system's folder scopes and sets are added in FileSystemManifest.
const ManifestSpec kPlugins[] = {
    {"dialog", {"message", "open", "save"}, {"ask", "confirm"}},
    {"fs",
     {},
     {"copy_file",
      "create",
      "exists",
      "fstat",
      "ftruncate",
      "lstat",
      "mkdir",
      "open",
      "read",
      "read_dir",
      "read_file",
      "read_text_file",
      "read_text_file_lines",
      "read_text_file_lines_next",
      "remove",
      "rename",
      "seek",
      "size",
      "stat",
      "truncate",
      "unwatch",
      "watch",
      "write",
      "write_file",
      "write_text_file"}},
    {"global-shortcut",
     {"register", "unregister_all"},
     {"is_registered", "register_all", "unregister"}},
    {"log", {"log"}, {}},
    {"opener", {"open_url", "reveal_item_in_dir"}, {"open_path"}},
    {"os",
     {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"},
     {"hostname"}},
    {"process", {"exit", "restart"}, {}},
    {"shell", {"open"}, {"execute", "kill", "spawn", "stdin_write"}},
    {"updater", {"check", "download", "download_and_install", "install"}, {}},
    {"upload", {"download", "upload"}, {}},
};

// The application's own folders, which the default set lets the interface create and read.
const std::string_view kAppSpecificKinds[] = {"appconfig", "appdata", "applocaldata", "appcache",
                                              "applog"};

void AddFileSystemScopes(PermissionManifest& fs) {
  // The command groups the folder sets join with a folder scope.
  fs.permissions.push_back({"read-all",
                            {"exists", "fstat", "lstat", "open", "read", "read_dir", "read_file",
                             "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
                             "seek", "size", "stat", "unwatch", "watch"},
                            {},
                            {},
                            {}});
  fs.permissions.push_back({"write-all",
                            {"copy_file", "create", "ftruncate", "mkdir", "open", "remove",
                             "rename", "truncate", "write", "write_file", "write_text_file"},
                            {},
                            {},
                            {}});
  fs.permissions.push_back(
      {"read-meta", {"exists", "fstat", "lstat", "read_dir", "size", "stat"}, {}, {}, {}});

  for (auto kind : FileSystemFolderKinds()) {
    const std::string var = FolderVariable(kind);
    const std::string scope = "scope-" + std::string(kind);
    fs.permissions.push_back({scope, {}, {}, {Path(var), Path(var + "/*")}, {}});
    fs.permissions.push_back({scope + "-index", {}, {}, {Path(var)}, {}});
    fs.permissions.push_back({scope + "-recursive", {}, {}, {Path(var), Path(var + "/**")}, {}});
    const std::string prefix = "allow-" + std::string(kind);
    fs.sets.push_back({prefix + "-read", {"read-all", scope}});
    fs.sets.push_back({prefix + "-read-recursive", {"read-all", scope + "-recursive"}});
    fs.sets.push_back({prefix + "-write", {"write-all", scope}});
    fs.sets.push_back({prefix + "-write-recursive", {"write-all", scope + "-recursive"}});
    fs.sets.push_back({prefix + "-meta", {"read-meta", scope + "-index"}});
    fs.sets.push_back({prefix + "-meta-recursive", {"read-meta", scope + "-recursive"}});
  }

  // The default set. Its two permissions name the scopes "scope-app-index" and
  // "scope-app-recursive" among their commands; the allowed list inherits those two names.
  Permission create{"create-app-specific-dirs", {"mkdir", "scope-app-index"}, {}, {}, {}};
  Permission read{"read-app-specific-dirs-recursive",
                  {"exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                   "read_text_file_lines_next", "scope-app-recursive"},
                  {},
                  {},
                  {}};
  for (auto kind : kAppSpecificKinds) {
    const std::string var = FolderVariable(kind);
    create.scope_allow.push_back(Path(var));
    read.scope_allow.push_back(Path(var));
    read.scope_allow.push_back(Path(var + "/**"));
  }
  fs.permissions.push_back(std::move(create));
  fs.permissions.push_back(std::move(read));
  // The backend's databases (sealed secrets among them) stay out of the interface's reach.
  fs.permissions.push_back(
      {"deny-default", {}, {}, {}, {Path("$APPDATA/db"), Path("$APPDATA/db/**")}});
  auto& defaults = fs.sets.front();
  defaults.permissions = {"create-app-specific-dirs", "read-app-specific-dirs-recursive",
                          "deny-default"};
}

void AddOpenerUrls(PermissionManifest& opener) {
  Permission urls{"allow-default-urls", {}, {}, {}, {}};
  for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) {
    urls.scope_allow.push_back({"url", pattern});
  }
  opener.permissions.push_back(std::move(urls));
  opener.sets.front().permissions.push_back("allow-default-urls");
}

}  // namespace

const Permission* PermissionManifest::FindPermission(std::string_view identifier) const {
  auto it = std::find_if(permissions.begin(), permissions.end(),
                         [&](const Permission& p) { return p.identifier == identifier; });
  return it == permissions.end() ? nullptr : &*it;
}

const PermissionSet* PermissionManifest::FindSet(std::string_view identifier) const {
  auto it = std::find_if(sets.begin(), sets.end(),
                         [&](const PermissionSet& s) { return s.identifier == identifier; });
  return it == sets.end() ? nullptr : &*it;
}

const std::vector<std::string_view>& FileSystemFolderKinds() {
  static const std::vector<std::string_view> kinds = {
      "app",     "appcache", "appconfig", "appdata", "applocaldata", "applog",   "audio",
      "cache",   "config",   "data",      "desktop", "document",     "download", "exe",
      "font",    "home",     "localdata", "log",     "picture",      "public",   "resource",
      "runtime", "temp",     "template",  "video"};
  return kinds;
}

const std::vector<PermissionManifest>& PermissionCatalogue() {
  static const auto* catalogue = [] {
    auto* out = new std::vector<PermissionManifest>();
    PermissionSet core_defaults{"default", {}};
    for (const auto& spec : kModules) {
      out->push_back(FromSpec(spec));
      core_defaults.permissions.push_back(std::string(spec.name) + ":default");
    }
    out->push_back({"core", {}, {std::move(core_defaults)}});
    for (const auto& spec : kPlugins) {
      PermissionManifest m = FromSpec(spec);
      if (m.name == "fs") AddFileSystemScopes(m);
      if (m.name == "opener") AddOpenerUrls(m);
      out->push_back(std::move(m));
    }
    return out;
  }();
  return *catalogue;
}

const PermissionManifest* FindManifest(std::string_view name) {
  for (const auto& m : PermissionCatalogue()) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

}  // namespace vorn::shell
