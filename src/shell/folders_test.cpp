#include "src/shell/folders.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "src/shell/config.hpp"
#include "src/shell/shortcut.hpp"

namespace vorn::shell {
namespace {

EnvLookup FakeEnv(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::string UserDbHome() { return getpwuid(getuid())->pw_dir; }

TEST(ShellFolders, AppDataFolderFollowsXdgRules) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string want;
  } cases[] = {
      {{{"HOME", "/home/u"}}, "/home/u/.local/share/VoRn"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}}, "/data/VoRn"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "relative/data"}}, "/home/u/.local/share/VoRn"},
      {{{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}}, "/home/u/.local/share/VoRn"},
      {{{"HOME", ""}}, UserDbHome() + "/.local/share/VoRn"},
      {{}, UserDbHome() + "/.local/share/VoRn"},
  };
  for (const auto& c : cases) {
    auto got = AppDataFolder(FakeEnv(c.env));
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->string(), c.want);
  }
  EXPECT_EQ(LogFolderForLogger(FakeEnv({{"HOME", "/home/u"}})).string(),
            "/home/u/.local/share/VoRn/logs");
}

TEST(ShellFolders, ResourceFolderIsTheExecutablesFolderUnlessOverridden) {
  auto own = ResourceFolder(FakeEnv({}));
  ASSERT_TRUE(own);
  EXPECT_TRUE(std::filesystem::exists(*own / "vorn_shell_tests")) << own->string();
  EXPECT_EQ(ResourceFolder(FakeEnv({{kResourceDirEnv, "/opt/vorn"}}))->string(), "/opt/vorn");
}

TEST(ShellFolders, StripVerbatimPrefix) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"\\\\?\\C:\\data", "C:\\data"},  {"\\\\?\\", ""}, {"\\\\?", "\\\\?"},
      {"/home/u/VoRn", "/home/u/VoRn"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripVerbatimPrefix(c.in).string(), c.want) << c.in;
  EXPECT_EQ(PathToLossyText(std::filesystem::path("a\xff"
                                                  "b")),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(ShellFolders, CreateFoldersMakesParentsAndRefusesAFile) {
  char tmpl[] = "/tmp/vorn-folders-XXXXXX";
  std::filesystem::path root = mkdtemp(tmpl);
  EXPECT_TRUE(CreateFolders(root / "a" / "b" / "logs"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b" / "logs"));
  EXPECT_TRUE(CreateFolders(root / "a" / "b" / "logs"));  // already there
  std::ofstream(root / "file") << "x";
  EXPECT_FALSE(CreateFolders(root / "file" / "sub"));
  std::filesystem::remove_all(root);
}

// Folders 0700 and files 0600, made so or brought down to it; never more open than that.
TEST(ShellFolders, PrivateFoldersAndFilesAreTheUsersAlone) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/vorn-folders-XXXXXX";
  fs::path root = mkdtemp(tmpl);
  const mode_t old_mask = ::umask(0);  // what the modes become does not lean on the umask
  EXPECT_TRUE(CreatePrivateFolders(root / "new" / "logs"));
  EXPECT_EQ(fs::status(root / "new").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(root / "new" / "logs").permissions(), fs::perms(0700));
  fs::create_directory(root / "open");
  fs::permissions(root / "open", fs::perms(0755));
  EXPECT_TRUE(CreatePrivateFolders(root / "open"));
  EXPECT_EQ(fs::status(root / "open").permissions(), fs::perms(0700));
  fs::create_directory(root / "narrow");
  fs::permissions(root / "narrow", fs::perms(0500));
  EXPECT_TRUE(CreatePrivateFolders(root / "narrow"));
  EXPECT_EQ(fs::status(root / "narrow").permissions(), fs::perms(0500));  // never widened

  int fd = OpenPrivateFile(root / "new.log", O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(fs::status(root / "new.log").permissions(), fs::perms(0600));
  std::ofstream(root / "old.log") << "kept";
  fs::permissions(root / "old.log", fs::perms(0644));
  fd = OpenPrivateFile(root / "old.log", O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(fs::status(root / "old.log").permissions(), fs::perms(0600));
  EXPECT_EQ(fs::file_size(root / "old.log"), 4u);
  ::umask(old_mask);
  fs::permissions(root / "narrow", fs::perms(0700));
  fs::remove_all(root);
}

TEST(ShellConfig, VersionComparesAsSemanticVersion) {
  auto current = ParseSemVer(kAppVersion);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->minor, 2621u);
  struct Case {
    const char* offered;
    bool newer;
  } cases[] = {{"5.2621.63", true}, {"5.2700.0", true},   {"6.0.0", true},
               {"5.999.0", false},  {"5.2621.62", false}, {"5.2621.61", false}};
  for (const auto& c : cases) EXPECT_EQ(*ParseSemVer(c.offered) > *current, c.newer) << c.offered;
  EXPECT_FALSE(ParseSemVer("5.2621"));
  EXPECT_FALSE(ParseSemVer("v5.1.2"));
}

TEST(ShellConfig, PolicyAdmitsTheBackendOnItsPortOnly) {
  auto csp = ContentSecurityPolicy(21820);
  ASSERT_EQ(csp.size(), 5u);
  EXPECT_EQ(csp[0], "default-src 'self'");
  EXPECT_EQ(csp[4],
            "connect-src 'self' http://localhost:21820 ws://localhost:21820 http://127.0.0.1:21820 "
            "ws://127.0.0.1:21820 https://updates.vorn.invalid/updates");
  EXPECT_NE(ContentSecurityPolicy(4000)[4].find("ws://127.0.0.1:4000"), std::string::npos);
  EXPECT_EQ(BackendPort(FakeEnv({})), 21820);
  EXPECT_EQ(BackendPort(FakeEnv({{kBackendPortEnv, "4000"}})), 4000);
  EXPECT_EQ(BackendPort(FakeEnv({{kBackendPortEnv, "70000"}})), 21820);
  EXPECT_EQ(BackendPort(FakeEnv({{kBackendPortEnv, "12x"}})), 21820);
}

TEST(ShellConfig, DevelopmentRunLoadsTheDevServerOnLoopbackOnly) {
  struct Case {
    std::optional<std::string> value;
    const char* origin;  // nullptr: refused
    bool dev;
  } cases[] = {
      {std::nullopt, "vorn://localhost", false},
      {"", "vorn://localhost", false},
      {"0", "vorn://localhost", false},
      {"1", "http://localhost:3000", true},
      {"http://127.0.0.1:5173/", "http://127.0.0.1:5173", true},
      {"http://[::1]:3000", "http://[::1]:3000", true},
      {"http://localhost/", "http://localhost", true},
      {"http://example.org:3000/", nullptr, false},
      {"http://127.0.0.1.example.org:3000/", nullptr, false},
      {"https://localhost:3000/", nullptr, false},
      {"http://localhost:3000/app/", nullptr, false},
      {"http://localhost:0/", nullptr, false},
      {"http://localhost:3000x/", nullptr, false},
      {"file:///tmp/index.html", nullptr, false},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> vars;
    if (c.value) vars[kDevServerEnv] = *c.value;
    auto got = ResolveInterfaceOrigin(FakeEnv(vars));
    const std::string label = c.value.value_or("(unset)");
    if (c.origin == nullptr) {
      EXPECT_FALSE(got) << label;
      continue;
    }
    ASSERT_TRUE(got) << label << ": " << got.error().Text();
    EXPECT_EQ(got->origin, c.origin) << label;
    EXPECT_EQ(got->dev_server, c.dev) << label;
  }
  const InterfaceOrigin dev{"http://localhost:3000", true};
  EXPECT_EQ(dev.PageUrl("loading.html"), "http://localhost:3000/loading.html");
  EXPECT_TRUE(dev.Serves("http://localhost:3000/ui/brokers"));
  EXPECT_FALSE(dev.Serves("http://localhost:30001/"));
  EXPECT_FALSE(dev.Serves("http://localhost:3000"));
  EXPECT_FALSE(dev.Serves("vorn://localhost/index.html"));
}

TEST(ShellConfig, ShortcutTextBecomesAnAccelerator) {
  struct Case {
    const char* in;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"CommandOrControl+Shift+L", "<Ctrl><Shift>L"},
      {"Alt+F4", "<Alt>F4"},
      {"Ctrl+space", "<Ctrl>space"},
      {"Super+k", "<Super>K"},
      {"Shift+", nullptr},
      {"Shift", nullptr},
      {"Hyper+L", nullptr},
      {"Ctrl+F25", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto got = ToAccelerator(c.in);
    if (c.want == nullptr) {
      EXPECT_FALSE(got) << c.in;
    } else {
      ASSERT_TRUE(got) << c.in << ": " << got.error().Text();
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace vorn::shell
