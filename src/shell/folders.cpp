#include "src/shell/folders.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "internal/platform/base/program_folder.hpp"
#include "internal/platform/base/utf8.hpp"
#include "src/shell/config.hpp"

namespace vorn::shell {

namespace fs = std::filesystem;

EnvLookup ProcessEnv() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

Result<fs::path> HomeFolder(const EnvLookup& env) {
  if (auto home = env("HOME"); home && !home->empty()) return fs::path(*home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  int rc = getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found);
  if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return Fail("no home folder");
  }
  return fs::path(found->pw_dir);
}

Result<fs::path> UserDataBase(const EnvLookup& env) {
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return fs::path(*xdg);
  }
  VORN_ASSIGN_OR_RETURN(fs::path home, HomeFolder(env));
  return home / ".local" / "share";
}

Result<fs::path> AppDataFolder(const EnvLookup& env) {
  VORN_ASSIGN_OR_RETURN(fs::path base, UserDataBase(env));
  return base / std::string(kAppIdentifier);
}

fs::path LogFolderForLogger(const EnvLookup& env) {
  fs::path base;
  if (auto data = UserDataBase(env)) {
    base = *data;
  } else if (auto tmp = env("TMPDIR"); tmp && !tmp->empty()) {
    base = *tmp;
  } else {
    base = "/tmp";
  }
  return base / "VoRn" / "logs";
}

Result<fs::path> ResourceFolder(const EnvLookup& env) {
  if (auto dir = env(kResourceDirEnv); dir && !dir->empty()) return fs::path(*dir);
  return ProgramFolder();
}

std::string PathToLossyText(const fs::path& path) { return LossyUtf8(path.native()); }

std::string LossyUtf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    uint32_t cp = 0;
    size_t n = utf8::Decode(raw.substr(i), &cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw.substr(i, n));
      i += n;
    }
  }
  return out;
}

fs::path StripVerbatimPrefix(const fs::path& path) {
  std::string text = PathToLossyText(path);
  constexpr std::string_view kPrefix = "\\\\?\\";
  if (text.size() >= kPrefix.size() && std::string_view(text).substr(0, 4) == kPrefix) {
    return fs::path(text.substr(kPrefix.size()));
  }
  return path;
}

Status CreateFolders(const fs::path& path, unsigned mode) {
  if (path.empty()) return {};
  std::string p;
  for (const auto& part : path) {
    if (part == "/") {
      p = "/";
      continue;
    }
    if (!p.empty() && p.back() != '/') p.push_back('/');
    p += part.native();
    if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) {
      return Fail(fmt::format("{}: {}", p, std::strerror(errno)));
    }
  }
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Fail(fmt::format("{}: {}", p, std::strerror(ENOTDIR)));
  }
  return {};
}

Status CreatePrivateFolders(const fs::path& path) {
  VORN_TRY(CreateFolders(path, 0700));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return Fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), st.st_mode & 0700) != 0) {
    return Fail(fmt::format("{}: {}", path.string(), std::strerror(errno)));
  }
  return {};
}

int OpenPrivateFile(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
    (void)::fchmod(fd, st.st_mode & 0600);
  }
  return fd;
}

}  // namespace vorn::shell
