// Where the shell keeps its files: the per-user application data folder (XDG data folder joined
// with the application identifier) with "logs" and "db", and the resource folder that ships the
// backend.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn::shell {

// Reads an environment variable; tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup ProcessEnv();

// Development and test override of the resource folder.
inline constexpr const char* kResourceDirEnv = "VORN_RESOURCE_DIR";

// HOME when set and not empty, else the current user's home from the user database.
Result<std::filesystem::path> HomeFolder(const EnvLookup& env);

// The per-user data folder: XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
Result<std::filesystem::path> UserDataBase(const EnvLookup& env);

// UserDataBase joined with the application identifier "VoRn".
Result<std::filesystem::path> AppDataFolder(const EnvLookup& env);

// The folder of the shell's own log file: AppDataFolder + "logs", or, when no home folder can be
// determined, the temporary folder (TMPDIR, else "/tmp") + "VoRn" + "logs".
std::filesystem::path LogFolderForLogger(const EnvLookup& env);

// VORN_RESOURCE_DIR when set, else the folder of the running executable.
Result<std::filesystem::path> ResourceFolder(const EnvLookup& env);

// Removes a leading "\\?\" from a path's text (invalid UTF-8 replaced by U+FFFD).
std::filesystem::path StripVerbatimPrefix(const std::filesystem::path& path);

// The text with byte sequences that are not valid UTF-8 replaced by U+FFFD.
std::string LossyUtf8(std::string_view bytes);

// The path's text with byte sequences that are not valid UTF-8 replaced by U+FFFD.
std::string PathToLossyText(const std::filesystem::path& path);

// mkdir -p with the given mode (less the umask).
Status CreateFolders(const std::filesystem::path& path, unsigned mode = 0777);

// The data and log folders and files are this account's alone: folders 0700, files 0600.
// CreatePrivateFolders is mkdir -p with 0700 that also takes the group's and others' access away
// from `path` itself when it exists with more (a folder an earlier version made 0755).
Status CreatePrivateFolders(const std::filesystem::path& path);
// open(2) of a file with mode 0600 (`flags` gets O_CREAT and O_CLOEXEC added); an existing file
// with more access is brought down to 0600. -1 with errno on failure.
int OpenPrivateFile(const std::filesystem::path& path, int flags);

}  // namespace vorn::shell
