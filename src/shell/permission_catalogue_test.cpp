#include "src/shell/permission_catalogue.hpp"

#include <cctype>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "src/shell/permissions.hpp"

namespace vorn::shell {
namespace {

TEST(ShellPermissionCatalogue, HoldsTheModulesCoreAndThePlugins) {
  std::vector<std::string> names;
  for (const auto& m : PermissionCatalogue()) names.push_back(m.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "app",     "event",  "image",   "menu",   "path",    "resources",       "tray",
                "webview", "window", "core",    "dialog", "fs",      "global-shortcut", "log",
                "opener",  "os",     "process", "shell",  "updater", "upload"}));
  const PermissionManifest* core = FindManifest("core");
  ASSERT_NE(core, nullptr);
  EXPECT_TRUE(core->permissions.empty());
  ASSERT_EQ(core->sets.size(), 1u);
  EXPECT_EQ(core->sets[0].permissions.size(), 9u);
  for (const auto& member : core->sets[0].permissions) {
    const auto colon = member.find(':');
    ASSERT_NE(colon, std::string::npos) << member;
    EXPECT_EQ(member.substr(colon), ":default");
    const PermissionManifest* m = FindManifest(member.substr(0, colon));
    ASSERT_NE(m, nullptr) << member;
    EXPECT_NE(m->FindSet("default"), nullptr) << member;
  }
}

// Every command of the allowed list is one the catalogue knows, with its allow- and deny-
// permission, except the two scope names that the file system's default permissions list as
// commands.
TEST(ShellPermissionCatalogue, EveryAllowedCommandHasItsPermissions) {
  std::set<std::string> phantom;
  for (const auto& [key, grants] : AllowedCommands()) {
    ASSERT_EQ(key.rfind("plugin:", 0), 0u) << key;
    const auto bar = key.find('|');
    const std::string plugin = key.substr(7, bar - 7);
    const std::string command = key.substr(bar + 1);
    const PermissionManifest* m = FindManifest(plugin);
    ASSERT_NE(m, nullptr) << key;
    std::string id = command;
    for (char& c : id) c = c == '_' ? '-' : c;
    const Permission* allow = m->FindPermission("allow-" + id);
    if (allow == nullptr) {
      phantom.insert(key);
      continue;
    }
    EXPECT_EQ(allow->commands_allowed, std::vector<std::string>{command}) << key;
    const Permission* deny = m->FindPermission("deny-" + id);
    ASSERT_NE(deny, nullptr) << key;
    EXPECT_EQ(deny->commands_denied, std::vector<std::string>{command}) << key;
  }
  EXPECT_EQ(phantom,
            (std::set<std::string>{"plugin:fs|scope-app-index", "plugin:fs|scope-app-recursive"}));
  int listing = 0;
  for (const auto& p : FindManifest("fs")->permissions) {
    for (const auto& c : p.commands_allowed) {
      listing += c == "scope-app-index" || c == "scope-app-recursive";
    }
  }
  EXPECT_EQ(listing, 2);
  // Catalogued but never registered: no command of theirs is allowed.
  for (const auto& [key, grants] : AllowedCommands()) {
    EXPECT_NE(key.rfind("plugin:os|", 0), 0u);
    EXPECT_NE(key.rfind("plugin:upload|", 0), 0u);
  }
  // A window command outside the list is still catalogued.
  EXPECT_NE(FindManifest("window")->FindPermission("allow-set-size"), nullptr);
  EXPECT_EQ(AllowedCommands().count("plugin:window|set_size"), 0u);
}

TEST(ShellPermissionCatalogue, FileSystemFolderScopesAndSets) {
  const PermissionManifest& fs = *FindManifest("fs");
  ASSERT_EQ(FileSystemFolderKinds().size(), 25u);
  for (auto kind : FileSystemFolderKinds()) {
    const std::string k(kind);
    std::string var = "$" + k;
    for (char& c : var) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
      std::string id;
      std::vector<ScopeValue> allow;
    } cases[] = {
        {"scope-" + k, {{"path", var}, {"path", var + "/*"}}},
        {"scope-" + k + "-index", {{"path", var}}},
        {"scope-" + k + "-recursive", {{"path", var}, {"path", var + "/**"}}},
    };
    for (const auto& c : cases) {
      const Permission* p = fs.FindPermission(c.id);
      ASSERT_NE(p, nullptr) << c.id;
      EXPECT_EQ(p->scope_allow, c.allow) << c.id;
      EXPECT_TRUE(p->commands_allowed.empty()) << c.id;
    }
    for (const char* group : {"-read", "-write", "-meta"}) {
      for (const char* depth : {"", "-recursive"}) {
        const std::string id = "allow-" + k + group + depth;
        const PermissionSet* s = fs.FindSet(id);
        ASSERT_NE(s, nullptr) << id;
        ASSERT_EQ(s->permissions.size(), 2u) << id;
        // A command group and one of this folder's scopes.
        EXPECT_FALSE(fs.FindPermission(s->permissions[0])->commands_allowed.empty()) << id;
        EXPECT_EQ(s->permissions[1].rfind("scope-" + k, 0), 0u) << id;
      }
    }
  }
  EXPECT_EQ(fs.sets.size(), 1u + 25u * 6u);
  EXPECT_EQ(fs.FindSet("default")->permissions,
            (std::vector<std::string>{"create-app-specific-dirs",
                                      "read-app-specific-dirs-recursive", "deny-default"}));
}

// Every member of every set names a permission or a set of its own manifest.
TEST(ShellPermissionCatalogue, SetsNameWhatTheirManifestHolds) {
  for (const auto& m : PermissionCatalogue()) {
    if (m.name == "core") continue;
    ASSERT_NE(m.FindSet("default"), nullptr) << m.name;
    std::set<std::string> ids;
    for (const auto& p : m.permissions)
      EXPECT_TRUE(ids.insert(p.identifier).second) << p.identifier;
    for (const auto& s : m.sets) {
      for (const auto& member : s.permissions) {
        EXPECT_TRUE(m.FindPermission(member) != nullptr || m.FindSet(member) != nullptr)
            << m.name << ":" << s.identifier << " names " << member;
      }
    }
  }
  const PermissionManifest& opener = *FindManifest("opener");
  const Permission* urls = opener.FindPermission("allow-default-urls");
  ASSERT_NE(urls, nullptr);
  for (const auto& v : urls->scope_allow) {
    EXPECT_EQ(v.member, "url");
    EXPECT_TRUE(IsOpenUrlAllowed(v.value.substr(0, v.value.size() - 1) + "x")) << v.value;
  }
}

}  // namespace
}  // namespace vorn::shell
