#include "internal/core/repository/credentials/repository.hpp"

#include "internal/core/repository/repository_test_fixture.hpp"

namespace vorn::core::repository::credentials {
namespace {

class CredentialsTest : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    repo_ = std::make_unique<Repository>(db_);
  }
  ConnectionCredentialsEntity Add(int64_t owner, std::string name) {
    ConnectionCredentialsEntity c;
    c.name = std::move(name);
    c.user_id = owner;
    c.author_id = owner;
    c.properties = model::StringMap{{"url", "postgres://db/x"}, {"password", "pg-secret"}};
    EXPECT_TRUE(repo_->Insert(c));
    return c;
  }
  static std::vector<std::string> Names(const std::vector<ConnectionCredentialsEntity>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name);
    return out;
  }
  std::unique_ptr<Repository> repo_;
};

TEST_F(CredentialsTest, InsertStoresUtcTimesAndSealedProperties) {
  EXPECT_TRUE(repo_->ListAccessible(1, std::nullopt, 20, 0)->empty());
  EXPECT_EQ(*repo_->CountAccessible(1, std::nullopt), 0);
  EXPECT_FALSE(repo_->GetByID(1)->has_value());

  ConnectionCredentialsEntity c = Add(1, "pg-main");
  EXPECT_EQ(c.id, 1);
  EXPECT_EQ(c.created_at, c.updated_at);
  std::string stored = One("SELECT created_at FROM connection_credentials");
  EXPECT_EQ(stored.substr(stored.size() - 9), "+0000 UTC");
  EXPECT_EQ(FileBytes().find("pg-secret"), std::string::npos);

  auto got = repo_->GetByID(c.id);
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->properties.Get("password"), "pg-secret");
  EXPECT_EQ((*got)->created_at, c.created_at);

  ConnectionCredentialsEntity dup = Add(1, "other");
  dup.id = 0;
  dup.name = "pg-main";
  auto st = repo_->Insert(dup);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "insert connection_credentials: UNIQUE constraint failed: "
            "connection_credentials.user_id, connection_credentials.name");
  ConnectionCredentialsEntity same_name_other_owner = Add(2, "pg-main");
  EXPECT_GT(same_name_other_owner.id, 0);
}

TEST_F(CredentialsTest, OnlyTheOwnerChangesOrDeletes) {
  ConnectionCredentialsEntity c = Add(1, "pg");
  model::EncryptedProperties props = model::StringMap{{"url", "postgres://new"}};
  auto foreign = repo_->Update(c.id, 2, "stolen", props);
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(foreign.error().Is(sql::kErrNoRows));
  EXPECT_EQ(foreign.error().Text(), "sql: no rows in result set");
  EXPECT_TRUE(repo_->Delete(c.id, 2).error().Is(sql::kErrNoRows));
  EXPECT_TRUE(repo_->Delete(99, 1).error().Is(sql::kErrNoRows));

  ASSERT_TRUE(repo_->Update(c.id, 1, "pg-renamed", props));
  auto got = repo_->GetByID(c.id);
  EXPECT_EQ((*got)->name, "pg-renamed");
  EXPECT_EQ((*got)->properties.Get("url"), "postgres://new");
  EXPECT_EQ((*got)->properties.Get("password"), "");
  EXPECT_EQ((*got)->created_at, c.created_at);
  EXPECT_GT((*got)->updated_at.UnixNanos(), c.updated_at.UnixNanos());

  ConnectionCredentialsEntity other = Add(1, "second");
  auto taken = repo_->Update(other.id, 1, "pg-renamed", props);
  ASSERT_FALSE(taken);
  EXPECT_EQ(
      taken.error().Text().rfind("update connection_credentials: UNIQUE constraint failed", 0), 0u);
  ASSERT_TRUE(repo_->Delete(c.id, 1));
  EXPECT_FALSE(repo_->GetByID(c.id)->has_value());
}

TEST_F(CredentialsTest, AccessibleMeansOwnedOrShared) {
  Add(1, "pg-main");
  ConnectionCredentialsEntity shared = Add(2, "My PG");
  Add(2, "hidden pg");
  Add(1, "sqlite-local");
  ASSERT_TRUE(repo_->ReplaceShares(shared.id, {1}));

  EXPECT_EQ(*repo_->CountAccessible(1, std::nullopt), 3);
  EXPECT_EQ(Names(*repo_->ListAccessible(1, std::nullopt, 0, 0)),
            (std::vector<std::string>{"sqlite-local", "My PG", "pg-main"}));
  EXPECT_EQ(Names(*repo_->ListAccessible(1, std::string_view("PG"), 0, 0)),
            (std::vector<std::string>{"My PG", "pg-main"}));
  EXPECT_EQ(*repo_->CountAccessible(1, std::string_view("  pg ")), 2);
  EXPECT_EQ(*repo_->CountAccessible(1, std::string_view("   ")), 3);
  EXPECT_EQ(*repo_->CountAccessible(3, std::nullopt), 0);
  EXPECT_TRUE(*repo_->IsSharedWith(shared.id, 1));
  EXPECT_FALSE(*repo_->IsSharedWith(shared.id, 3));
}

TEST_F(CredentialsTest, PagesAreNewestFirst) {
  for (int i = 1; i <= 45; ++i) Add(1, fmt::format("c{:02d}", i));
  auto page = repo_->ListAccessible(1, std::nullopt, 20, 20);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 20u);
  EXPECT_EQ(page->front().name, "c25");
  EXPECT_EQ(page->back().name, "c06");
  EXPECT_EQ(repo_->ListAccessible(1, std::nullopt, 20, 40)->size(), 5u);
  EXPECT_EQ(repo_->ListAccessible(1, std::nullopt, 0, 40)->size(), 45u);

  // A row that cannot be opened stays in the list with the reason, and hides no other row.
  ASSERT_TRUE(db_->Exec("UPDATE connection_credentials SET properties = '{}' WHERE name = 'c01'"));
  auto bad = repo_->ListAccessible(1, std::nullopt, 0, 0);
  ASSERT_TRUE(bad) << bad.error().Text();
  ASSERT_EQ(bad->size(), 45u);
  EXPECT_EQ(bad->back().name, "c01");
  ASSERT_TRUE(bad->back().unreadable);
  EXPECT_EQ(bad->back().unreadable->rfind(
                "sql: Scan error on column index 4, name \"properties\": decrypt json value: ", 0),
            0u)
      << *bad->back().unreadable;
  EXPECT_TRUE(bad->back().properties.Map().empty());
  EXPECT_FALSE(bad->front().unreadable);
  auto one = repo_->GetByID(bad->back().id);
  ASSERT_TRUE(one && one->has_value());
  EXPECT_TRUE((*one)->unreadable);
}

TEST_F(CredentialsTest, ReplaceSharesIsAllOrNothing) {
  ConnectionCredentialsEntity c = Add(1, "pg");
  ASSERT_TRUE(repo_->ReplaceShares(c.id, {4, 3}));
  EXPECT_EQ(*repo_->ListShareUserIDs(c.id), (std::vector<int64_t>{3, 4}));
  ASSERT_TRUE(repo_->ReplaceShares(c.id, {2, 3}));
  EXPECT_EQ(*repo_->ListShareUserIDs(c.id), (std::vector<int64_t>{2, 3}));
  auto dup = repo_->ReplaceShares(c.id, {5, 5});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Text(),
            "UNIQUE constraint failed: connection_credentials_shares.credentials_id, "
            "connection_credentials_shares.user_id");
  EXPECT_EQ(*repo_->ListShareUserIDs(c.id), (std::vector<int64_t>{2, 3}));
  ASSERT_TRUE(repo_->ReplaceShares(c.id, {}));
  EXPECT_TRUE(repo_->ListShareUserIDs(c.id)->empty());
}

}  // namespace
}  // namespace vorn::core::repository::credentials
