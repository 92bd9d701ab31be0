// Test support: a migrated workflow database in a file of its own, and a repository whose clock
// the test sets.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "internal/common/sqlite_db.hpp"
#include "internal/core/repository/repository_test_fixture.hpp"
#include "internal/platform/sql/database.hpp"
#include "internal/platform/timefmt/time.hpp"
#include "internal/workflow/history/model/repository.hpp"

namespace vorn::workflow::history::testing {

// An RFC 3339 text as a time; the test fails on a text that does not read.
inline Time T(std::string_view text) {
  auto t = ParseRFC3339(text);
  EXPECT_TRUE(t) << text;
  return t ? *t : Time();
}

// A launch of `scenario` that started at `start` and, when `end` is given, ended there in
// `state`, recorded through `repo` whose clock reads `*now`. Gives the launch id.
inline int64_t Launch(Repository& repo, Time* now, int64_t scenario, std::string_view start,
                      std::string_view end = {}, std::string_view state = "DONE",
                      bool scheduled = false) {
  const CallContext ctx;
  *now = T(start);
  auto id = repo.InsertStart(ctx, scenario, "scenario " + std::to_string(scenario), scheduled);
  EXPECT_TRUE(id) << id.error().Text();
  if (!id) return 0;
  if (!end.empty()) {
    *now = T(end);
    EXPECT_TRUE(repo.Complete(ctx, *id, state));
  }
  return *id;
}

// A migrated workflow database in a scratch folder, removed with it.
class WorkflowDbFile {
 public:
  WorkflowDbFile() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-history-XXXXXX").string();
    EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    db_ = *sql::Database::Open("sqlite", (dir_ / "workflow.db").string());
    EXPECT_TRUE(common::ConfigureSQLite(*db_));
    EXPECT_TRUE(Migrate(*db_));
  }
  ~WorkflowDbFile() {
    db_->Close();
    std::filesystem::remove_all(dir_);
  }
  const std::shared_ptr<sql::Database>& db() const { return db_; }

 private:
  std::filesystem::path dir_;
  std::shared_ptr<sql::Database> db_;
};

class HistoryDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::make_unique<WorkflowDbFile>();
    db_ = file_->db();
    repo_ = std::make_shared<Repository>(db_, [this] { return now_; });
  }
  void TearDown() override {
    repo_.reset();
    db_.reset();
    file_.reset();
  }

  int64_t Count(const std::string& sql, const std::vector<sql::Param>& params = {}) {
    return core::repository::QueryCount(*db_, sql, params);
  }
  std::string One(const std::string& sql, const std::vector<sql::Param>& params = {}) {
    return core::repository::QueryOne(*db_, sql, params);
  }

  int64_t Launch(int64_t scenario, std::string_view start, std::string_view end = {},
                 std::string_view state = "DONE", bool scheduled = false) {
    return testing::Launch(*repo_, &now_, scenario, start, end, state, scheduled);
  }

  std::unique_ptr<WorkflowDbFile> file_;
  std::shared_ptr<sql::Database> db_;
  std::shared_ptr<Repository> repo_;
  Time now_ = Time::NowUtc();
  CallContext ctx_;
};

}  // namespace vorn::workflow::history::testing
