#include "internal/core/service/rest/common/paths.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "internal/core/service/rest/common/errors.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::core::rest {

std::string ParentPath(std::string_view path) {
  if (path.empty() || path == "/") return "/";
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string ParentName(std::string_view path) {
  if (path.empty() || path == "/") return "";
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::string AbsolutePath(std::string_view context_path, std::string_view name) {
  if (context_path == "/" || context_path.empty()) return "/" + std::string(name);
  return std::string(context_path) + "/" + std::string(name);
}

Status ValidateFolderName(std::string_view name) {
  std::string_view t = text::TrimSpace(name);
  if (t.empty() || t.find('/') != std::string_view::npos ||
      t.find('\0') != std::string_view::npos) {
    return Fail(kErrInvalidFolderName);
  }
  return {};
}

std::string UniqueName(std::string_view name, const std::vector<std::string>& taken) {
  auto free = [&](const std::string& c) {
    return !c.empty() && std::none_of(taken.begin(), taken.end(),
                                      [&](const std::string& t) { return !t.empty() && t == c; });
  };
  std::string candidate(name);
  for (int n = 1; !free(candidate); ++n) candidate = fmt::format("{} ({})", name, n);
  return candidate;
}

}  // namespace vorn::core::rest
