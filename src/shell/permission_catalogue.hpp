// The permission manifests of the built-in modules and the plug-ins: what each named permission
// and permission set would admit. The catalogue grants nothing by itself (the allowed list of
// permissions.hpp does); it describes the identifiers that list is made of.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorn::shell {

// One value of a scope: an object with one member, such as {"path": "$APPDATA/*"} or
// {"url": "https://*"}.
struct ScopeValue {
  std::string member;
  std::string value;
  bool operator==(const ScopeValue&) const = default;
};

struct Permission {
  std::string identifier;  // "allow-save", "scope-appdata-recursive"
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::vector<ScopeValue> scope_allow;
  std::vector<ScopeValue> scope_deny;
};

// A named group of permissions of the same manifest (or, in "core", "<module>:default" of others).
struct PermissionSet {
  std::string identifier;  // "default", "allow-appdata-read-recursive"
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::string name;  // "window", "fs", "core"
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;

  const Permission* FindPermission(std::string_view identifier) const;
  const PermissionSet* FindSet(std::string_view identifier) const;
};

// The built-in modules (app, event, image, menu, path, resources, tray, webview, window), "core",
// and the plug-ins dialog, fs, global-shortcut, log, opener, os, process, shell, updater, upload.
const std::vector<PermissionManifest>& PermissionCatalogue();
const PermissionManifest* FindManifest(std::string_view name);

// The file-system plug-in's 25 folder kinds ("app", "appcache", ..., "video").
const std::vector<std::string_view>& FileSystemFolderKinds();

}  // namespace vorn::shell
