// Folder paths of the REST request client: "/" is the root and the only separator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::core::rest {

// "/A/B" -> "/A"; "/A", "/", "" and a text without "/" -> "/".
std::string ParentPath(std::string_view path);
// "/A/B" -> "B"; "" and "/" -> ""; a text without "/" is itself.
std::string ParentName(std::string_view path);
// The absolute path of a folder from its context path and name.
std::string AbsolutePath(std::string_view context_path, std::string_view name);
// Trimmed, not empty, without "/" or NUL; else kErrInvalidFolderName.
Status ValidateFolderName(std::string_view name);
// name, "name (1)", "name (2)", ...: the first one that is not empty and not taken.
std::string UniqueName(std::string_view name, const std::vector<std::string>& taken);

}  // namespace vorn::core::rest
