// The folder of the running program, where it finds the files shipped beside it (the backend's
// script interpreter module, the desktop shell's resources).
#pragma once

#include <filesystem>
#include <system_error>

#include "internal/platform/base/error.hpp"

namespace vorn {

// The folder of the running program as the kernel knows it (/proc/self/exe), never the current
// folder; fails with "the program's path is unknown". Header only: the shell links no platform
// library.
inline Result<std::filesystem::path> ProgramFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.is_absolute()) return Fail("the program's path is unknown");
  return exe.parent_path();
}

}  // namespace vorn
