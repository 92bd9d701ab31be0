#include "src/shell/permissions.hpp"

#include <fnmatch.h>

#include <set>
#include <utility>

#include "src/shell/permission_catalogue.hpp"

namespace vorn::shell {

namespace {

// The permissions the interface's pages are given: each names a permission or a set of the
// catalogue ("core:default" takes in the default sets of the built-in modules).
const std::string_view kCapability[] = {
    "core:default",
    "dialog:default",
    "fs:default",
    "fs:allow-write-text-file",
    "global-shortcut:default",
    "log:default",
    "opener:default",
    "process:default",
    "shell:default",
    "updater:default",
};

// Commands admitted by more than one permission keep one grant per permission.
struct ExtraGrants {
  std::string_view key;
  int count;
};

const std::vector<std::string> kBothWindows = {"loading", "main"};

// Adds the commands that the permission or set `id` of `manifest` allows, following sets
// (and, in "core", the "<module>:default" members naming other manifests).
void CollectCommands(const PermissionManifest& manifest, std::string_view id,
                     std::set<std::string>& out) {
  if (const Permission* p = manifest.FindPermission(id)) {
    for (const auto& c : p->commands_allowed) {
      out.insert(std::string("plugin:").append(manifest.name).append("|").append(c));
    }
    return;
  }
  const PermissionSet* set = manifest.FindSet(id);
  if (set == nullptr) return;
  for (const auto& member : set->permissions) {
    const auto colon = member.find(':');
    if (colon == std::string::npos) {
      CollectCommands(manifest, member, out);
    } else if (const PermissionManifest* other = FindManifest(member.substr(0, colon))) {
      CollectCommands(*other, std::string_view(member).substr(colon + 1), out);
    }
  }
}

}  // namespace

const std::map<std::string, std::vector<Grant>, std::less<>>& AllowedCommands() {
  static const auto* table = [] {
    static const ExtraGrants kExtra[] = {
        {"plugin:dialog|message", 3}, {"plugin:event|emit", 3},    {"plugin:event|listen", 3},
        {"plugin:dialog|save", 2},    {"plugin:event|emit_to", 2}, {"plugin:event|unlisten", 2},
        {"plugin:log|log", 2},        {"plugin:process|exit", 2},  {"plugin:shell|open", 2},
    };
    std::set<std::string> keys;
    for (std::string_view permission : kCapability) {
      const auto colon = permission.find(':');
      if (const PermissionManifest* m = FindManifest(permission.substr(0, colon))) {
        CollectCommands(*m, permission.substr(colon + 1), keys);
      }
    }
    auto* t = new std::map<std::string, std::vector<Grant>, std::less<>>();
    for (const auto& key : keys) {
      std::vector<Grant> grants{{true, kBothWindows}};
      if (key.rfind("plugin:updater|", 0) == 0) grants.push_back({true, {"main"}});
      (*t)[key] = std::move(grants);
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
  // The opener's default URL scope, as the catalogue describes it.
  static const Permission* urls = [] {
    const PermissionManifest* opener = FindManifest("opener");
    return opener == nullptr ? nullptr : opener->FindPermission("allow-default-urls");
  }();
  if (urls == nullptr) return false;
  const std::string text(url);
  for (const auto& v : urls->scope_allow) {
    if (fnmatch(v.value.c_str(), text.c_str(), 0) == 0) return true;
  }
  return false;
}

}  // namespace vorn::shell
