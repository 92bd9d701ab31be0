// Test support: a migrated main database in a file of its own, with a codec installed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "internal/common/sqlite_db.hpp"
#include "internal/core/model/columns.hpp"
#include "internal/core/repository/migrate.hpp"
#include "internal/core/security/encryption.hpp"
#include "internal/platform/sql/database.hpp"

namespace vorn::core::repository {

// The first column of the first row of a query: as a number (-1 when the query fails), or as a
// text ("<none>" when there is no row).
inline int64_t QueryCount(sql::Database& db, const std::string& sql,
                          const std::vector<sql::Param>& params = {}) {
  auto r = db.Query(sql, params);
  EXPECT_TRUE(r) << (r ? "" : r.error().Text());
  return r ? r->rows.at(0).Int(0) : -1;
}
inline std::string QueryOne(sql::Database& db, const std::string& sql,
                            const std::vector<sql::Param>& params = {}) {
  auto r = db.Query(sql, params);
  EXPECT_TRUE(r) << (r ? "" : r.error().Text());
  return r && !r->rows.empty() ? r->rows[0].Text(0) : "<none>";
}

class RepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-repo-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "vorn.db").string();
    db_ = *sql::Database::Open("sqlite", path_);
    ASSERT_TRUE(common::ConfigureSQLite(*db_));
    ASSERT_TRUE(Migrate(*db_));
    auto svc = security::AESGCMEncryptionService::Create(std::string(32, 'm'));
    model::SetEncryptedPropertiesCodec(std::make_shared<security::EncryptedJSONCodec>(*svc));
  }
  void TearDown() override {
    model::SetEncryptedPropertiesCodec(nullptr);
    db_->Close();
    std::filesystem::remove_all(dir_);
  }

  int64_t Count(const std::string& sql, const std::vector<sql::Param>& params = {}) {
    return QueryCount(*db_, sql, params);
  }
  std::string One(const std::string& sql, const std::vector<sql::Param>& params = {}) {
    return QueryOne(*db_, sql, params);
  }
  // Every byte the database keeps on disk, write-ahead log included.
  std::string FileBytes() const {
    std::string all;
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream in(path_ + suffix, std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }

  std::filesystem::path dir_;
  std::string path_;
  std::shared_ptr<sql::Database> db_;
};

}  // namespace vorn::core::repository
