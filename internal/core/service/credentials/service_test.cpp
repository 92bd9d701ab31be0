#include "internal/core/service/credentials/service.hpp"

#include <fstream>
#include <limits>

#include "internal/core/service/service_test_support.hpp"
#include "tests/support/silent_server.hpp"

namespace vorn::core::service::credentials {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSecret = "pg-Secret-7f3a";

class CredentialsServiceTest : public WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    repo_ = std::make_shared<repository::credentials::Repository>(db_);
    svc_ = std::make_unique<Service>(repo_, users_, user_, *logger_);
  }

  static models::ConnectionCredentialsDto Dto(std::string name, std::string url,
                                           std::optional<std::string> login = std::nullopt,
                                           std::optional<std::string> password = std::nullopt) {
    models::ConnectionCredentialsDto d;
    d.name = std::move(name);
    d.properties.emplace();
    d.properties->url = std::move(url);
    d.properties->login = std::move(login);
    d.properties->password = std::move(password);
    return d;
  }
  model::StringMap Stored(int64_t id) { return (*repo_->GetByID(id))->properties.Map(); }
  static models::ShareWithUsersDto ShareWith(std::vector<std::optional<int64_t>> ids) {
    models::ShareWithUsersDto body;
    body.user_dtos.emplace();
    for (auto id : ids) {
      models::ShortUserDto u;
      u.id = id;
      body.user_dtos->push_back(u);
    }
    return body;
  }

  std::shared_ptr<repository::credentials::Repository> repo_;
  std::unique_ptr<Service> svc_;
};

TEST_F(CredentialsServiceTest, CreateAndUpdateKeepThePasswordSealed) {
  auto created = svc_->Create(Dto("main", "postgres://db/app", "app", kSecret));
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_EQ(created->name, "main");
  EXPECT_FALSE(created->is_shared);
  EXPECT_EQ(created->properties.last_status, "UNKNOWN");
  EXPECT_EQ(created->properties.login, "app");
  EXPECT_EQ(created->properties.url, "postgres://db/app");
  EXPECT_FALSE(created->properties.last_error_text);
  ASSERT_TRUE(created->author);
  EXPECT_EQ(created->author->id, 1);
  EXPECT_EQ(created->author->login, "vorn-user");
  EXPECT_EQ(FileBytes().find(kSecret), std::string::npos);

  const int64_t id = created->id;
  auto sealed = model::EncryptedProperties(model::StringMap{{"url", "postgres://db/app"},
                                                           {"login", "app"},
                                                           {"password", kSecret},
                                                           {"lastStatus", "ERROR"},
                                                           {"lastErrorText", "refused"},
                                                           {"extra", "kept"}})
                    .Value();
  ASSERT_TRUE(sealed);
  ASSERT_TRUE(db_->Exec("UPDATE connection_credentials SET properties = ? WHERE id = ?",
                        {*sealed, id}));

  // No password member keeps the stored one; no login member removes the login; the status stays.
  auto updated = svc_->Update(id, Dto("renamed", "postgres://other/app"));
  ASSERT_TRUE(updated) << updated.error().Text();
  EXPECT_EQ(updated->name, "renamed");
  EXPECT_FALSE(updated->properties.login);
  EXPECT_EQ(updated->properties.last_status, "ERROR");
  EXPECT_EQ(updated->properties.last_error_text, "refused");
  EXPECT_EQ(Stored(id), (model::StringMap{{"url", "postgres://other/app"},
                                           {"password", kSecret},
                                           {"lastStatus", "ERROR"},
                                           {"lastErrorText", "refused"},
                                           {"extra", "kept"}}));
  // An empty password clears it; an empty login is kept as given but not answered.
  updated = svc_->Update(id, Dto("renamed", "postgres://other/app", "", ""));
  ASSERT_TRUE(updated);
  EXPECT_FALSE(updated->properties.login);
  EXPECT_EQ(Stored(id).at("password"), "");
  EXPECT_EQ(Stored(id).at("login"), "");

  auto dup = svc_->Create(Dto("renamed", "sqlite::memory:"));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Text(),
            "insert connection_credentials: UNIQUE constraint failed: "
            "connection_credentials.user_id, connection_credentials.name");
  user_->SetLogin("alice");
  EXPECT_TRUE(svc_->Create(Dto("renamed", "sqlite::memory:")));

  EXPECT_TRUE(svc_->Get(999).error().Is(kErrNotFound));
  EXPECT_EQ(svc_->Update(999, Dto("x", "y")).error().Text(), "credentials not found");
  user_->SetFail(true);
  EXPECT_EQ(svc_->Get(id).error().Text(), "user not found");
}

TEST_F(CredentialsServiceTest, APasswordInsideTheAddressIsAnsweredMasked) {
  const std::string url = std::string("postgres://app:") + kSecret + "@127.0.0.1:1/app";
  auto created = svc_->Create(Dto("inline", url));
  ASSERT_TRUE(created) << created.error().Text();
  const std::string masked = "postgres://app:********@127.0.0.1:1/app";
  EXPECT_EQ(created->properties.url, masked);
  EXPECT_EQ(svc_->Get(created->id)->properties.url, masked);
  EXPECT_EQ((*svc_->List(std::nullopt, std::nullopt, std::nullopt)->items)[0].properties.url,
            masked);
  auto verified = svc_->Verify(created->id);
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->properties.url, masked);
  EXPECT_EQ(verified->properties.last_error_text.value_or("").find(kSecret), std::string::npos);

  // The mask sent back keeps the stored password, also beside other changes; a new one replaces it.
  auto renamed = svc_->Update(created->id, Dto("inline", "postgres://app:********@db2/app"));
  ASSERT_TRUE(renamed) << renamed.error().Text();
  EXPECT_EQ(renamed->properties.url, "postgres://app:********@db2/app");
  EXPECT_EQ(Stored(created->id).at("url"), std::string("postgres://app:") + kSecret + "@db2/app");
  ASSERT_TRUE(svc_->Update(created->id, Dto("inline", "jdbc:postgresql://db2/app?password=new")));
  EXPECT_EQ(Stored(created->id).at("url"), "jdbc:postgresql://db2/app?password=new");
}

TEST_F(CredentialsServiceTest, SharingGivesUseButNotChange) {
  auto c = svc_->Create(Dto("shared", "sqlite::memory:", "u", kSecret));
  ASSERT_TRUE(c);
  const int64_t id = c->id;

  EXPECT_TRUE(svc_->Share(id, {}).error().Is(kErrUserDtosRequired));
  EXPECT_EQ(svc_->Share(id, ShareWith({})).error().Text(), "userDtos required");

  // The owner's id and entries without an id are skipped.
  auto shared = svc_->Share(id, ShareWith({1, std::nullopt, 2}));
  ASSERT_TRUE(shared) << shared.error().Text();
  EXPECT_FALSE(shared->is_shared);
  EXPECT_EQ(*repo_->ListShareUserIDs(id), (std::vector<int64_t>{2}));

  // A user id that no user has refuses the share and keeps the previous shares.
  auto ghost = svc_->Share(id, ShareWith({3, 404}));
  ASSERT_FALSE(ghost);
  EXPECT_EQ(ghost.error().Text(), "user not found");
  EXPECT_EQ(*repo_->ListShareUserIDs(id), (std::vector<int64_t>{2}));

  // The same id twice fails on the shares' key and keeps the previous shares.
  auto dup = svc_->Share(id, ShareWith({3, 3}));
  ASSERT_FALSE(dup);
  EXPECT_EQ(*repo_->ListShareUserIDs(id), (std::vector<int64_t>{2}));

  user_->SetLogin("alice");
  auto listed = svc_->List(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->items->size(), 1u);
  EXPECT_TRUE((*listed->items)[0].is_shared);
  EXPECT_EQ((*listed->items)[0].author->login, "vorn-user");
  auto got = svc_->Get(id);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->is_shared);
  EXPECT_TRUE(svc_->Verify(id));
  EXPECT_TRUE(svc_->Update(id, Dto("mine", "x")).error().Is(kErrForbidden));
  EXPECT_TRUE(svc_->Delete(id).error().Is(kErrForbidden));
  EXPECT_TRUE(svc_->Share(id, ShareWith({3})).error().Is(kErrForbidden));

  user_->SetLogin("bob");
  EXPECT_EQ(svc_->Get(id).error().Text(), "forbidden");
  EXPECT_EQ(svc_->Verify(id).error().Text(), "forbidden");

  // Only the owner's ids leaves it shared with nobody.
  user_->SetLogin("vorn-user");
  ASSERT_TRUE(svc_->Share(id, ShareWith({1})));
  EXPECT_TRUE(repo_->ListShareUserIDs(id)->empty());
  ASSERT_TRUE(svc_->Delete(id));
  EXPECT_TRUE(svc_->Get(id).error().Is(kErrNotFound));
}

TEST_F(CredentialsServiceTest, ListPagesAndSearches) {
  auto empty = svc_->List(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->items);  // written as [], never left out
  EXPECT_TRUE(empty->items->empty());
  EXPECT_EQ(empty->page_count, 0);

  for (int i = 1; i <= 25; ++i) ASSERT_TRUE(svc_->Create(Dto(fmt::format("db {:02d}", i), "x")));
  user_->SetLogin("alice");
  auto theirs = svc_->Create(Dto("Alice DB", "x"));
  ASSERT_TRUE(svc_->Share(theirs->id, ShareWith({1})));
  user_->SetLogin("vorn-user");

  auto all = svc_->List(std::nullopt, 0, 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->page_count, 2);
  ASSERT_EQ(all->items->size(), 20u);
  EXPECT_EQ((*all->items)[0].name, "Alice DB");
  auto second = svc_->List(std::nullopt, 2, -5);
  EXPECT_EQ(second->items->size(), 6u);
  auto third = svc_->List(std::nullopt, 3, 20);
  EXPECT_TRUE(third->items->empty());
  EXPECT_EQ(third->page_count, 2);

  auto found = svc_->List(std::string("  ALICE "), std::nullopt, std::nullopt);
  ASSERT_EQ(found->items->size(), 1u);
  EXPECT_TRUE((*found->items)[0].is_shared);
  EXPECT_EQ(svc_->List(std::string("db 1"), std::nullopt, 5)->page_count, 2);

  // Page numbers and sizes at the ends of the 64-bit range: no wrapped offset, no wrapped count.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (int64_t page : {kMax, kMax / 20 + 2, int64_t{461168601842738792}}) {
    auto far = svc_->List(std::nullopt, page, 20);
    ASSERT_TRUE(far);
    EXPECT_TRUE(far->items->empty()) << page;
    EXPECT_EQ(far->page_count, 2) << page;
  }
  auto huge = svc_->List(std::nullopt, 1, kMax);
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->page_count, 1);
  EXPECT_EQ(huge->items->size(), 26u);
  EXPECT_TRUE(svc_->List(std::nullopt, 2, kMax)->items->empty());
}

// Credentials whose sealed properties no longer open are listed with their id, name and the
// reason, refuse every use and change, and can be deleted; the others stay usable.
TEST_F(CredentialsServiceTest, ADamagedRowIsListedAndCanBeDeleted) {
  auto good = svc_->Create(Dto("good", "postgres://h/db", "ann", kSecret));
  auto bad = svc_->Create(Dto("bad", "postgres://h/db", "ann", kSecret));
  ASSERT_TRUE(good && bad);
  ASSERT_TRUE(db_->Exec("UPDATE connection_credentials SET properties = 'damaged' WHERE id = ?",
                        {bad->id}));

  auto list = svc_->List(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(list) << list.error().Text();
  ASSERT_EQ(list->items->size(), 2u);
  const auto& damaged = (*list->items)[0].id == bad->id ? (*list->items)[0] : (*list->items)[1];
  EXPECT_EQ(damaged.name, "bad");
  EXPECT_EQ(damaged.properties.last_status->str(), "ERROR");
  ASSERT_TRUE(damaged.properties.last_error_text);
  EXPECT_EQ(damaged.properties.last_error_text->rfind("stored credentials cannot be read: ", 0), 0u)
      << *damaged.properties.last_error_text;
  auto got = svc_->Get(bad->id);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->name, "bad");

  EXPECT_TRUE(svc_->Update(bad->id, Dto("bad", "postgres://h/other")).error().Is(kErrUnreadable));
  EXPECT_TRUE(svc_->Share(bad->id, ShareWith({2})).error().Is(kErrUnreadable));
  EXPECT_TRUE(svc_->Verify(bad->id, {}).error().Is(kErrUnreadable));
  auto stored = db_->Query("SELECT properties FROM connection_credentials WHERE id = ?", {bad->id});
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->rows[0].Text(0), "damaged");

  ASSERT_TRUE(svc_->Delete(bad->id));
  auto after = svc_->List(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(after->items->size(), 1u);
  EXPECT_EQ((*after->items)[0].name, "good");
  EXPECT_EQ(Stored(good->id).at("password"), kSecret);
}

using vorn::testing::SilentServer;

TEST_F(CredentialsServiceTest, VerifyStoresTheOutcomeAndNeverTheSecret) {
  std::ofstream(dir_ / "user.db").flush();
  auto file = svc_->Create(Dto("file", "sqlite:" + (dir_ / "user.db").string()));
  auto odd = svc_->Create(Dto("odd", "mysql://db/app", "u", kSecret));
  SilentServer silent;
  auto slow = svc_->Create(Dto("slow", fmt::format("postgres://127.0.0.1:{}/app", silent.Port()),
                               "app", kSecret));
  ASSERT_TRUE(file && odd && slow);

  auto ok = svc_->Verify(file->id);
  ASSERT_TRUE(ok) << ok.error().Text();
  EXPECT_EQ(ok->properties.last_status, "VALID");
  EXPECT_FALSE(ok->properties.last_error_text);
  EXPECT_EQ(Stored(file->id).at("lastErrorText"), "");
  // A verification changes the update time, so the credential leads the list.
  EXPECT_EQ((*svc_->List(std::nullopt, std::nullopt, std::nullopt)->items)[0].name, "file");

  auto unsupported = svc_->Verify(odd->id);
  ASSERT_TRUE(unsupported);
  EXPECT_EQ(unsupported->properties.last_status, "ERROR");
  EXPECT_EQ(unsupported->properties.last_error_text,
            "unsupported database URL (use postgres://, jdbc:postgresql://\u2026, sqlite:, "
            "jdbc:sqlite:\u2026, or path)");

  svc_->SetVerifyTimeoutForTest(300ms);
  auto timed_out = svc_->Verify(slow->id);
  ASSERT_TRUE(timed_out);
  EXPECT_EQ(timed_out->properties.last_status, "ERROR");
  EXPECT_EQ(timed_out->properties.last_error_text, "context deadline exceeded");
  EXPECT_EQ(Stored(slow->id).at("password"), kSecret);

  ASSERT_TRUE(svc_->Update(file->id, Dto("file", "")));
  auto empty_url = svc_->Verify(file->id);
  EXPECT_EQ(empty_url->properties.last_error_text, "url is empty");

  EXPECT_EQ(FileBytes().find(kSecret), std::string::npos);
  EXPECT_EQ(sink_->All().find(kSecret), std::string::npos);
}

}  // namespace
}  // namespace vorn::core::service::credentials
