#include "src/shell/shortcut.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vorn::shell {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

Result<std::string> ToAccelerator(std::string_view shortcut) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t plus = shortcut.find('+', start);
    parts.push_back(shortcut.substr(start, plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::string modifiers;
  std::string key;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string p = Lower(parts[i]);
    if (p.empty()) return Failf("invalid shortcut \"{}\": empty part", shortcut);
    const bool last = i + 1 == parts.size();
    if (p == "commandorcontrol" || p == "cmdorctrl" || p == "control" || p == "ctrl") {
      modifiers += "<Ctrl>";
    } else if (p == "shift") {
      modifiers += "<Shift>";
    } else if (p == "alt" || p == "option") {
      modifiers += "<Alt>";
    } else if (p == "super" || p == "meta" || p == "command" || p == "cmd") {
      modifiers += "<Super>";
    } else if (!last) {
      return Failf("invalid shortcut \"{}\": unknown modifier \"{}\"", shortcut, parts[i]);
    } else if (p.size() == 1 && std::isalnum(static_cast<unsigned char>(p[0]))) {
      key = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(p[0]))));
    } else if (p[0] == 'f' && p.size() <= 3 && std::all_of(p.begin() + 1, p.end(), ::isdigit) &&
               std::stoi(p.substr(1)) >= 1 && std::stoi(p.substr(1)) <= 24) {
      key = "F" + p.substr(1);
    } else {
      static const std::pair<std::string_view, std::string_view> kNamed[] = {
          {"space", "space"},
          {"enter", "Return"},
          {"return", "Return"},
          {"tab", "Tab"},
          {"escape", "Escape"},
          {"esc", "Escape"},
          {"backspace", "BackSpace"},
          {"delete", "Delete"},
          {"home", "Home"},
          {"end", "End"},
          {"pageup", "Page_Up"},
          {"pagedown", "Page_Down"},
          {"up", "Up"},
          {"down", "Down"},
          {"left", "Left"},
          {"right", "Right"},
          {"insert", "Insert"},
      };
      for (const auto& [name, keysym] : kNamed) {
        if (p == name) key = std::string(keysym);
      }
      if (key.empty())
        return Failf("invalid shortcut \"{}\": unknown key \"{}\"", shortcut, parts[i]);
    }
  }
  if (key.empty()) return Failf("invalid shortcut \"{}\": no key", shortcut);
  return modifiers + key;
}

}  // namespace vorn::shell
