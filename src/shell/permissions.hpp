// Which module and plug-in commands ("plugin:dialog|save") the interface's pages may call, from
// which windows, and the global scopes of the opener and file-system plug-ins.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::shell {

struct Grant {
  bool local = true;                 // the page came from the application's asset origin
  std::vector<std::string> windows;  // glob patterns matched against the window label
};

// The fixed list: command key -> grants (119 commands).
const std::map<std::string, std::vector<Grant>, std::less<>>& AllowedCommands();

// Admits a call of `key` from the window `window_label` whose page is (or is not) from the
// application's asset origin; else fails with the refusal text.
Status CheckCommandPermission(std::string_view key, std::string_view window_label,
                              bool local_origin);

// The opener plug-in's scope: "mailto:*", "tel:*", "http://*", "https://*".
bool IsOpenUrlAllowed(std::string_view url);

}  // namespace vorn::shell
