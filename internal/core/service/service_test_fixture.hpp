// Test support for the workspace services: a migrated database, a logger whose lines the test
// reads, and the current user's row.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/repository/repository_test_fixture.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core {

class LineCapture : public log::Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lk(mu_);
    lines_.emplace_back(line);
  }
  // Whether a line holds the message (as its JSON "msg") and every one of `parts`.
  bool Has(std::string_view msg, std::initializer_list<std::string_view> parts = {}) const {
    std::lock_guard lk(mu_);
    std::string needle = "\"msg\":\"" + std::string(msg) + "\"";
    for (const auto& l : lines_) {
      if (l.find(needle) == std::string::npos) continue;
      bool all = true;
      for (auto p : parts) all = all && l.find(p) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
  std::string All() const {
    std::lock_guard lk(mu_);
    std::string out;
    for (const auto& l : lines_) out += l;
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// A current user given by a function of the test.
class FunctionUserProvider : public service::UserProvider {
 public:
  explicit FunctionUserProvider(std::function<Result<model::UserEntity>()> fn) : fn_(std::move(fn)) {}
  Result<model::UserEntity> GetUser() override { return fn_(); }

 private:
  std::function<Result<model::UserEntity>()> fn_;
};

class ServiceTest : public repository::RepositoryTest {
 protected:
  void SetUp() override {
    repository::RepositoryTest::SetUp();
    lines_ = std::make_shared<LineCapture>();
    logger_ = std::make_unique<log::Logger>(log::Level::kDebug, log::Logger::Format::kJson, lines_);
    users_repo_ = std::make_shared<repository::UserRepository>(db_);
  }

  // Inserts a user row and gives its id.
  int64_t AddUser(const std::string& login, const std::string& settings = "{}") {
    model::UserEntity u;
    u.login = login;
    u.last_login = Time::Now();
    u.settings = settings;
    EXPECT_TRUE(users_repo_->Save(u));
    return u.id;
  }

  std::shared_ptr<LineCapture> lines_;
  std::unique_ptr<log::Logger> logger_;
  std::shared_ptr<repository::UserRepository> users_repo_;
};

}  // namespace vorn::core
