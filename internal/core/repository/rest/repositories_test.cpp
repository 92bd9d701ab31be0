#include "internal/core/repository/rest/repositories.hpp"

#include "internal/core/repository/repository_test_fixture.hpp"

namespace vorn::core::repository::rest {
namespace {

class RestRepositoryTest : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    ASSERT_TRUE(db_->Exec("INSERT INTO users (login) VALUES ('vorn-user')"));
    mr::CollectionEntity c{0, "C", 1, "", Time::Now(), Time::Now()};
    ASSERT_TRUE(RestCollectionRepository(db_).Save(c));
    collection_ = c.id;
  }
  mr::RequestEntity Request(std::string name, std::string path = "/") {
    mr::RequestEntity r;
    r.name = std::move(name);
    r.author_id = r.user_id = 1;
    r.collection_id = collection_;
    r.path = std::move(path);
    r.method = "GET";
    return r;
  }
  int64_t collection_ = 0;
};

TEST_F(RestRepositoryTest, StoredMethodsReadInTextAndOrdinalForms) {
  RestRequestRepository repo(db_);
  mr::RequestEntity r = Request("m");
  r.method = "";
  ASSERT_TRUE(repo.Save(r));
  EXPECT_EQ(One("SELECT method FROM http_requests WHERE id = ?", {r.id}), "");
  struct Case {
    sql::Param stored;
    std::string read;
  } cases[] = {{std::string(" patch "), "PATCH"},
               {std::string("3"), "PUT"},
               {std::string("9"), "GET"},
               {std::string("-1"), "GET"},
               {int64_t{8}, "GET"},
               {int64_t{2}, "POST"},
               {std::string(""), ""},
               {std::string("post"), "POST"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(db_->Exec("UPDATE http_requests SET method = ? WHERE id = ?", {c.stored, r.id}));
    auto got = repo.FindByID(r.id);
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ((*got)->method.String(), c.read);
  }
  // NULL and real numbers, as a column without text affinity holds them.
  mr::HTTPMethodDB m("X");
  ASSERT_TRUE(m.Scan(sql::Null{}));
  EXPECT_EQ(m.String(), "");
  ASSERT_TRUE(m.Scan(5.9));
  EXPECT_EQ(m.String(), "DELETE");
  ASSERT_TRUE(m.Scan(-0.5));
  EXPECT_EQ(m.String(), "GET");
}

TEST_F(RestRepositoryTest, AuthorizationIsSealedAndPlainJSONStillReads) {
  RestRequestRepository repo(db_);
  mr::RequestEntity r = Request("a");
  r.authorization = R"({"type":"BEARER","token":"s3cret"})";
  ASSERT_TRUE(repo.Save(r));
  EXPECT_EQ(FileBytes().find("s3cret"), std::string::npos);
  EXPECT_EQ((*repo.FindByID(r.id))->authorization, r.authorization);

  const std::string plain = R"({"type":"BASIC","username":"u","password":"pw"})";
  ASSERT_TRUE(db_->Exec("UPDATE http_requests SET authorization = ? WHERE id = ?", {plain, r.id}));
  auto read = *repo.FindByID(r.id);
  EXPECT_EQ(read->authorization, plain);
  ASSERT_TRUE(repo.Save(*read));
  EXPECT_EQ(One("SELECT authorization FROM http_requests WHERE id = ?", {r.id}).find("\"pw\""),
            std::string::npos);
  EXPECT_EQ((*repo.FindByID(r.id))->authorization, plain);

  RestResponseRepository responses(db_);
  mr::RestRequestResponseEntity resp;
  resp.request_id = r.id;
  resp.name = "R";
  resp.authorization = plain;
  resp.body = std::string("\0\x01bin", 5);
  ASSERT_TRUE(responses.Save(resp));
  auto back = *responses.FindByID(resp.id);
  EXPECT_EQ(back->authorization, plain);
  EXPECT_EQ(back->body, resp.body);
  EXPECT_EQ(One("SELECT authorization FROM http_responses_request").find("\"pw\""),
            std::string::npos);
}

TEST_F(RestRepositoryTest, RequestSaveStampsTheTimeAndDeletingLeavesResponses) {
  RestRequestRepository repo(db_);
  mr::RequestEntity r = Request("a");
  ASSERT_TRUE(repo.Save(r));
  EXPECT_FALSE(r.updated_at.IsZero());
  Time first = (*repo.FindByID(r.id))->updated_at;
  EXPECT_EQ(first, r.updated_at);
  r.updated_at = Time();
  ASSERT_TRUE(repo.Save(r));
  EXPECT_LT(first.instant, r.updated_at.instant);
  EXPECT_EQ((*repo.FindByID(r.id))->updated_at, r.updated_at);

  RestResponseRepository responses(db_);
  for (const char* name : {"first", "second"}) {
    mr::RestRequestResponseEntity resp;
    resp.request_id = r.id;
    resp.name = name;
    ASSERT_TRUE(responses.Save(resp));
  }
  auto list = *responses.FindAllByRequestID(r.id);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "second");
  EXPECT_EQ(*repo.CountResponses(r.id), 2);
  ASSERT_TRUE(repo.DeleteByID(r.id));
  EXPECT_FALSE(repo.FindByID(r.id)->has_value());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM http_responses_request"), 2);
}

TEST_F(RestRepositoryTest, FolderPrefixIsAPlainTextPrefixWithLiteralWildcards) {
  RestFoldersRepository repo(db_);
  for (const char* ctx :
       {"/a", "/a/b", "/ab", "/A", "/a_b", "/a_b/c", "/axb", "/p%q", "/pzq", "/b\\s", "/bxs"}) {
    mr::FolderEntity f{0, collection_, ctx, "f", "", Time::Now(), Time::Now()};
    ASSERT_TRUE(repo.Save(f));
  }
  auto paths = [&](std::string_view prefix) {
    std::vector<std::string> out;
    auto found = repo.FindAllByCollectionAndContextPathPrefix(collection_, prefix);
    for (const auto& f : *found) {
      out.push_back(f.context_path);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(paths("/a_b"), (std::vector<std::string>{"/a_b", "/a_b/c"}));
  EXPECT_EQ(paths("/p%"), (std::vector<std::string>{"/p%q"}));
  EXPECT_EQ(paths("/b\\"), (std::vector<std::string>{"/b\\s"}));
  EXPECT_EQ(paths("/a"),
            (std::vector<std::string>{"/A", "/a", "/a/b", "/a_b", "/a_b/c", "/ab", "/axb"}));
  EXPECT_TRUE(*repo.ExistsByCollectionID(collection_));
  EXPECT_TRUE(repo.FindByCollectionContextAndName(collection_, "/ab", "f")->has_value());
  EXPECT_FALSE(repo.FindByCollectionContextAndName(collection_, "/ab", "F")->has_value());
}

TEST_F(RestRepositoryTest, LinksAreUniquePerUserAndCollection) {
  UserRestCollectionRepository links(db_);
  mr::UserRestCollectionEntity l{0, 1, collection_};
  ASSERT_TRUE(links.Save(l));
  mr::UserRestCollectionEntity again{0, 1, collection_};
  ASSERT_TRUE(links.Save(again));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM user_http_collections"), 1);
  EXPECT_TRUE(*links.Exists(1, collection_));
  EXPECT_FALSE(*links.Exists(2, collection_));
  EXPECT_EQ(links.FindByUserID(1)->size(), 1u);
  ASSERT_TRUE(links.DeleteByUserAndCollection(1, collection_));
  EXPECT_FALSE(*links.Exists(1, collection_));
}

TEST_F(RestRepositoryTest, RequestsUnderAPathMatchWholeSegments) {
  RestRequestRepository repo(db_);
  for (const char* p : {"/a", "/a/b", "/ab", "/A", "/"}) {
    auto r = Request(p, p);
    ASSERT_TRUE(repo.Save(r));
  }
  std::vector<std::string> got;
  auto under = repo.FindAllUnderPath(collection_, "/a");
  for (const auto& r : *under) got.push_back(r.path);
  EXPECT_EQ(got, (std::vector<std::string>{"/a", "/a/b"}));
  EXPECT_EQ(repo.FindAllByCollectionIDAndPath(collection_, "/a")->size(), 1u);
}

}  // namespace
}  // namespace vorn::core::repository::rest
