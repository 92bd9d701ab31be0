#include "src/shell/permissions.hpp"

#include <fnmatch.h>

#include <initializer_list>
#include <utility>

namespace vorn::shell {

namespace {

struct PluginCommands {
  std::string_view plugin;
  std::initializer_list<std::string_view> commands;
};

// Commands admitted by more than one permission keep one grant per permission.
struct ExtraGrants {
  std::string_view key;
  int count;
};

const std::vector<std::string> kBothWindows = {"loading", "main"};

}  // namespace

const std::map<std::string, std::vector<Grant>, std::less<>>& AllowedCommands() {
  static const auto* table = [] {
    static const PluginCommands kCommands[] = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
          "webkit_version"}},
        {"dialog", {"message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs",
         {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
          "read_text_file_lines_next", "scope-app-index", "scope-app-recursive",
          "write_text_file"}},
        {"global-shortcut", {"register", "unregister_all"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"log", {"log"}},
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
          "text"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"process", {"exit", "restart"}},
        {"resources", {"close"}},
        {"shell", {"open"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
          "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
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
          "title"}},
    };
    static const ExtraGrants kExtra[] = {
        {"plugin:dialog|message", 3}, {"plugin:event|emit", 3},    {"plugin:event|listen", 3},
        {"plugin:dialog|save", 2},    {"plugin:event|emit_to", 2}, {"plugin:event|unlisten", 2},
        {"plugin:log|log", 2},        {"plugin:process|exit", 2},  {"plugin:shell|open", 2},
    };
    auto* t = new std::map<std::string, std::vector<Grant>, std::less<>>();
    for (const auto& p : kCommands) {
      for (auto c : p.commands) {
        std::string key = std::string("plugin:").append(p.plugin).append("|").append(c);
        std::vector<Grant> grants{{true, kBothWindows}};
        if (p.plugin == "updater") grants.push_back({true, {"main"}});
        (*t)[key] = std::move(grants);
      }
    }
    for (const auto& e : kExtra) {
      auto& grants = (*t)[std::string(e.key)];
      while (static_cast<int>(grants.size()) < e.count) grants.push_back({true, kBothWindows});
    }
    return t;
  }();
  return *table;
}

Status CheckCommandPermission(std::string_view key, std::string_view window_label,
                              bool local_origin) {
  const auto& table = AllowedCommands();
  auto it = table.find(key);
  if (it != table.end()) {
    const std::string label(window_label);
    for (const Grant& g : it->second) {
      if (g.local != local_origin) continue;
      for (const auto& pattern : g.windows) {
        if (fnmatch(pattern.c_str(), label.c_str(), 0) == 0) return {};
      }
    }
  }
  return Failf("{} not allowed on window \"{}\"", key, window_label);
}

bool IsOpenUrlAllowed(std::string_view url) {
  static const char* kPatterns[] = {"mailto:*", "tel:*", "http://*", "https://*"};
  const std::string text(url);
  for (const char* p : kPatterns) {
    if (fnmatch(p, text.c_str(), 0) == 0) return true;
  }
  return false;
}

}  // namespace vorn::shell
