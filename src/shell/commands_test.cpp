#include "src/shell/commands.hpp"

#include <future>

#include <gtest/gtest.h>

#include "src/shell/permissions.hpp"
#include "src/shell/testing/shell_test_util.hpp"

namespace vorn::shell {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::ReadFile;
using testing::TempDir;

class FakeCommandHost : public CommandHost {
 public:
  void ShowSaveDialog(const SaveDialogOptions& options,
                      std::function<void(std::optional<std::string>)> done) override {
    last_options = options;
    done(pick);
  }
  Status SetWindowTitle(std::string_view label, const std::string& title) override {
    titles.emplace_back(std::string(label), title);
    return {};
  }
  void RequestRestart() override { ++restarts; }
  void RequestExit(int code) override { exits.push_back(code); }

  std::optional<std::string> pick;
  SaveDialogOptions last_options;
  std::vector<std::pair<std::string, std::string>> titles;
  int restarts = 0;
  std::vector<int> exits;
};

class ShellCommands : public ::testing::Test {
 protected:
  ShellCommands()
      : dispatcher_(
            state_, host_,
            [this](const char* name) -> std::optional<std::string> {
              if (std::string_view(name) == "HOME") return dir_.path().string();
              return std::nullopt;
            },
            [this](const std::vector<std::string>& argv) -> Result<ExitStatus> {
              std::lock_guard lock(mu_);
              opened_.push_back(argv);
              if (opener_fails_) return Fail("No such file or directory");
              return ExitStatus{opener_code_, 0};
            }) {}

  Result<std::string> Call(std::string_view name, std::string_view args = "",
                           std::string window = "main", bool local = true) {
    std::promise<Result<std::string>> answer;
    auto f = answer.get_future();
    dispatcher_.Invoke({window, local}, name, args,
                       [&](Result<std::string> r) { answer.set_value(std::move(r)); });
    return f.get();
  }

  TempDir dir_;
  AppState state_;
  FakeCommandHost host_;
  std::mutex mu_;
  std::vector<std::vector<std::string>> opened_;
  bool opener_fails_ = false;
  int opener_code_ = 0;
  CommandDispatcher dispatcher_;
};

TEST_F(ShellCommands, VersionAndUnsavedChangesFlag) {
  EXPECT_EQ(*Call("get_app_version"), "\"5.2621.62\"");
  EXPECT_EQ(*Call("check_unsaved_changes"), "false");
  EXPECT_EQ(*Call("set_unsaved_changes", R"({"hasChanges": true})"), "null");
  EXPECT_EQ(*Call("check_unsaved_changes", "", "loading"), "true");
  EXPECT_EQ(*Call("set_unsaved_changes", R"({"hasChanges": false})"), "null");
  EXPECT_EQ(*Call("check_unsaved_changes"), "false");
}

TEST_F(ShellCommands, BadArgumentsLeaveTheFlagAlone) {
  state_.SetUnsavedChanges(true);
  for (const char* args :
       {"", "{}", R"({"hasChanges": "yes"})", R"({"hasChanges": 1})", "[true]", "{broken"}) {
    auto r = Call("set_unsaved_changes", args);
    EXPECT_FALSE(r) << args;
  }
  EXPECT_TRUE(state_.HasUnsavedChanges());
}

TEST_F(ShellCommands, OnlyTheTwoWindowsOfTheShellMayCall) {
  EXPECT_FALSE(Call("get_app_version", "", "settings"));
  EXPECT_FALSE(Call("get_app_version", "", "main", /*local=*/false));
  EXPECT_FALSE(Call("plugin:updater|check", "", "other"));
  EXPECT_EQ(Call("no_such_command").error().Text(), "command no_such_command not found");
}

TEST_F(ShellCommands, OpenLogsFolderCreatesAndOpensIt) {
  const fs::path logs = dir_.path() / ".local" / "share" / "VoRn" / "logs";
  EXPECT_EQ(*Call("open_logs_folder"), "null");
  EXPECT_TRUE(fs::is_directory(logs));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0], (std::vector<std::string>{"xdg-open", logs.string()}));

  opener_code_ = 4;
  EXPECT_EQ(Call("open_logs_folder").error().Text(),
            "Не удалось открыть папку с логами: xdg-open: exit status 4");
  opener_fails_ = true;
  EXPECT_EQ(Call("open_logs_folder").error().Text(),
            "Не удалось открыть папку с логами: No such file or directory");
}

TEST_F(ShellCommands, OpenLogsFolderReportsAFolderThatCannotBeMade) {
  testing::WriteFile(dir_.path() / ".local" / "share" / "VoRn", "a file in the way");
  auto r = Call("open_logs_folder");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text().rfind("Не удалось создать директорию логов: ", 0), 0u)
      << r.error().Text();
  EXPECT_TRUE(opened_.empty());
}

TEST_F(ShellCommands, ShortcutPressOpensTheLogFolderReleaseDoesNothing) {
  LogCapture capture;
  dispatcher_.HandleLogShortcut(false);
  dispatcher_.HandleLogShortcut(true);
  const fs::path logs = dir_.path() / ".local" / "share" / "VoRn" / "logs";
  ASSERT_TRUE(
      testing::Eventually([&] { return capture.Has("Папка логов открыта: " + logs.string()); }));
  auto records = capture.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "Горячая клавиша нажата — открытие папки логов");
  EXPECT_EQ(records[0].target, kTargetLib);
}

TEST_F(ShellCommands, TextFileWriterOnlyWritesWhatTheSaveDialogReturned) {
  const std::string picked = (dir_.path() / "export.json").string();
  const std::string args = fmt::format(R"({{"path": "{}", "contents": "[1]"}})", picked);
  EXPECT_EQ(Call("plugin:fs|write_text_file", args).error().Text(), "forbidden path: " + picked);
  EXPECT_FALSE(fs::exists(picked));

  host_.pick = picked;
  auto saved =
      Call("plugin:dialog|save", R"({"options": {"defaultPath": "export.json",)"
                                 R"( "filters": [{"name": "JSON", "extensions": ["json"]}]}})");
  EXPECT_EQ(*saved, "\"" + picked + "\"");
  EXPECT_EQ(host_.last_options.default_path, "export.json");
  ASSERT_EQ(host_.last_options.filters.size(), 1u);
  EXPECT_EQ(host_.last_options.filters[0].extensions, std::vector<std::string>{"json"});
  EXPECT_EQ(*Call("plugin:fs|write_text_file", args), "null");
  EXPECT_EQ(ReadFile(picked), "[1]");

  host_.pick = std::nullopt;
  EXPECT_EQ(*Call("plugin:dialog|save", "{}"), "null");  // cancelled
}

TEST_F(ShellCommands, UpdaterHasNoFeedAndProcessCommandsReachTheHost) {
  EXPECT_EQ(*Call("plugin:updater|check"), "null");
  EXPECT_EQ(Call("plugin:updater|download_and_install").error().Text(), "Нет доступных обновлений");
  EXPECT_EQ(*Call("plugin:process|restart"), "null");
  EXPECT_EQ(host_.restarts, 1);
  EXPECT_EQ(*Call("plugin:window|set_title", R"({"value": "VoRn · Kafka"})"), "null");
  EXPECT_EQ(host_.titles,
            (std::vector<std::pair<std::string, std::string>>{{"main", "VoRn · Kafka"}}));
}

TEST_F(ShellCommands, ShortNamesReachThePluginCommands) {
  const std::string picked = (dir_.path() / "collection.yaml").string();
  host_.pick = picked;
  EXPECT_EQ(*Call("save_file_dialog", R"({"defaultPath": "collection.yaml"})"),
            "\"" + picked + "\"");
  EXPECT_EQ(
      *Call("write_text_file", fmt::format(R"({{"path": "{}", "contents": "a: 1"}})", picked)),
      "null");
  EXPECT_EQ(ReadFile(picked), "a: 1");
  EXPECT_EQ(*Call("update_check"), "null");
  EXPECT_FALSE(Call("update_download_and_install"));
  EXPECT_EQ(*Call("restart_app"), "null");
  EXPECT_EQ(host_.restarts, 1);
  EXPECT_FALSE(Call("save_file_dialog", "{}", "settings"));  // still only from the shell's windows
}

TEST_F(ShellCommands, OpenerScopeAdmitsOnlyWebAndMailLinks) {
  EXPECT_EQ(*Call("plugin:opener|open_url", R"({"url": "https://example.org/docs"})"), "null");
  EXPECT_FALSE(Call("plugin:opener|open_url", R"({"url": "file:///etc/passwd"})"));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0][1], "https://example.org/docs");
}

TEST(ShellPermissions, ListGrantsBothWindowsLocalPagesOnly) {
  EXPECT_EQ(AllowedCommands().size(), 119u);
  struct Case {
    const char* key;
    const char* window;
    bool local;
    bool allowed;
  } cases[] = {
      {"plugin:dialog|save", "main", true, true},
      {"plugin:fs|write_text_file", "loading", true, true},
      {"plugin:updater|check", "main", true, true},
      {"plugin:updater|download_and_install", "loading", true, true},
      {"plugin:process|restart", "main", true, true},
      {"plugin:window|set_title", "main", true, true},
      {"plugin:window|set_size", "main", true, false},
      {"plugin:dialog|save", "settings", true, false},
      {"plugin:dialog|save", "main", false, false},
      {"plugin:fs|remove", "main", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<bool>(CheckCommandPermission(c.key, c.window, c.local)), c.allowed)
        << c.key << " " << c.window;
  }
  EXPECT_EQ(AllowedCommands().at("plugin:dialog|message").size(), 3u);
  EXPECT_EQ(AllowedCommands().at("plugin:updater|check").size(), 2u);
}

TEST(ShellPermissions, OpenerScope) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {{"https://example.org", true}, {"http://localhost:3000/x", true},
               {"mailto:a@b.c", true},        {"tel:+123", true},
               {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
               {"ftp://host", false},         {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsOpenUrlAllowed(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace vorn::shell
