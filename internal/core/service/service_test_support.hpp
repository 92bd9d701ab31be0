// Test support for the workspace services: a migrated main database with three users, a current
// user that a test can switch, a captured log, and fakes of the neighbouring services.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/core/repository/repository_test_fixture.hpp"
#include "internal/core/repository/workspace_repositories.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::service {

class CaptureSink : public log::Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lk(mu_);
    all_.append(line);
  }
  std::string All() {
    std::lock_guard lk(mu_);
    return all_;
  }

 private:
  std::mutex mu_;
  std::string all_;
};

// The current user is looked up by login in the users table, as the user service does.
class FakeUserProvider : public UserProvider {
 public:
  explicit FakeUserProvider(std::shared_ptr<repository::UserRepository> users)
      : users_(std::move(users)) {}
  Result<model::UserEntity> GetUser() override {
    if (fail_) return Fail("user not found");
    auto u = users_->FindByLogin(login_);
    if (!u) return Fail(u.error());
    if (!u->has_value()) return Fail("user not found");
    return **u;
  }
  void SetLogin(std::string login) { login_ = std::move(login); }
  void SetFail(bool fail) { fail_ = fail; }

 private:
  std::shared_ptr<repository::UserRepository> users_;
  std::string login_ = "vorn-user";
  bool fail_ = false;
};

class FakeBrokers : public BrokersProvider {
 public:
  Result<std::vector<model::Broker>> GetEnabledBrokers() override {
    if (fail) return Fail("broker store down");
    return brokers;
  }
  void Add(std::string name, std::string type) {
    model::Broker b;
    b.name = std::move(name);
    b.type = std::move(type);
    b.enabled = b.verified = true;
    brokers.push_back(std::move(b));
  }
  std::vector<model::Broker> brokers;
  bool fail = false;
};

class FakeAuditor : public Auditor {
 public:
  struct Entry {
    std::string sub_type;
    std::map<std::string, std::string> args;
  };
  void DoAudit(std::string_view sub_type, const std::map<std::string, std::string>& args) override {
    std::lock_guard lk(mu_);
    entries_.push_back(Entry{std::string(sub_type), args});
  }
  std::vector<Entry> Entries() {
    std::lock_guard lk(mu_);
    return entries_;
  }

 private:
  std::mutex mu_;
  std::vector<Entry> entries_;
};

// Users 1 "vorn-user" (current), 2 "alice", 3 "bob".
class WorkspaceTest : public repository::RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    users_ = std::make_shared<repository::UserRepository>(db_);
    for (const char* login : {"vorn-user", "alice", "bob"}) {
      model::UserEntity u;
      u.login = login;
      u.last_login = Time::Now();
      u.settings = "{}";
      ASSERT_TRUE(users_->Save(u));
    }
    user_ = std::make_shared<FakeUserProvider>(users_);
    sink_ = std::make_shared<CaptureSink>();
    logger_ = std::make_unique<log::Logger>(log::Level::kDebug, log::Logger::Format::kJson, sink_);
  }

  std::shared_ptr<repository::UserRepository> users_;
  std::shared_ptr<FakeUserProvider> user_;
  std::shared_ptr<CaptureSink> sink_;
  std::unique_ptr<log::Logger> logger_;
};

}  // namespace vorn::core::service
