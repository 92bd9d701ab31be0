#include <gtest/gtest.h>

#include "internal/core/repository/rest/repositories.hpp"
#include "internal/core/service/rest/collections_service.hpp"
#include "internal/core/service/rest/folders_service.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/core/service/service_test_support.hpp"

namespace vorn::core::rest {
namespace {

namespace rr = repository::rest;

// The three services over one database; users 1 "vorn-user" (current), 2 "alice", 3 "bob".
class CollectionsFoldersTest : public service::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    requests_repo_ = std::make_shared<rr::RestRequestRepository>(db_);
    responses_repo_ = std::make_shared<rr::RestResponseRepository>(db_);
    auto folders_repo = std::make_shared<rr::RestFoldersRepository>(db_);
    collections_ = std::make_shared<CollectionsService>(
        CollectionsRepositories{std::make_shared<rr::RestCollectionRepository>(db_),
                                std::make_shared<rr::UserRestCollectionRepository>(db_),
                                folders_repo, requests_repo_, responses_repo_, users_},
        user_, nullptr, *logger_);
    folders_ = std::make_shared<FoldersService>(collections_, folders_repo, requests_repo_,
                                                responses_repo_, users_);
    requests_ = std::make_shared<RequestService>(requests_repo_, responses_repo_, collections_,
                                                 folders_, user_, nullptr, *logger_);
    models::CollectionDto c;
    c.name = "  Work  ";
    auto made = collections_->CreateCollection(ctx_, c);
    ASSERT_TRUE(made) << made.error().Text();
    cid_ = *made->id;
    EXPECT_EQ(*made->name, "Work");
  }
  int64_t Folder(const std::string& parent) {
    auto f = folders_->CreateFolder(ctx_, cid_, parent);
    EXPECT_TRUE(f) << f.error().Text();
    return f ? *f->id : 0;
  }
  int64_t RequestAt(const std::string& path, const std::string& name) {
    models::HttpRequestDto r;
    r.type = "REQUEST";
    r.name = name;
    auto added = requests_->AddRequest(ctx_, cid_, path, false, r);
    EXPECT_TRUE(added) << added.error().Text();
    if (!added) return 0;
    models::HttpRequestResponseDto resp;
    resp.type = "RESPONSE";
    EXPECT_TRUE(requests_->SaveResponse(ctx_, *added->id, resp));
    return *added->id;
  }
  std::string PathOf(int64_t request_id) { return (*requests_repo_->FindByID(request_id))->path; }

  CallContext ctx_;
  std::shared_ptr<rr::RestRequestRepository> requests_repo_;
  std::shared_ptr<rr::RestResponseRepository> responses_repo_;
  std::shared_ptr<CollectionsService> collections_;
  std::shared_ptr<FoldersService> folders_;
  std::shared_ptr<RequestService> requests_;
  int64_t cid_ = 0;
};

TEST_F(CollectionsFoldersTest, RenamingOrMovingAFolderTakesItsRequestsAlong) {
  int64_t a = Folder("/");            // /New Folder
  int64_t b = Folder("/New Folder");  // /New Folder/New Folder
  int64_t sibling = Folder("/");      // /New Folder (1)
  int64_t in_a = RequestAt("/New Folder", "ra");
  int64_t in_b = RequestAt("/New Folder/New Folder", "rb");
  int64_t in_sibling = RequestAt("/New Folder (1)", "rs");

  ASSERT_TRUE(folders_->RenameFolder(ctx_, cid_, a, "Api"));
  EXPECT_EQ(PathOf(in_a), "/Api");
  EXPECT_EQ(PathOf(in_b), "/Api/New Folder");
  EXPECT_EQ(PathOf(in_sibling), "/New Folder (1)");
  auto listed = requests_->GetRequests(ctx_, cid_, false);
  EXPECT_EQ(listed->size(), 3u);
  auto content = folders_->GetContent(ctx_, cid_, "/Api/New Folder", false);
  ASSERT_TRUE(content);
  ASSERT_EQ(content->size(), 1u);
  EXPECT_EQ(content->front().type.str(), "REQUEST");

  ASSERT_TRUE(folders_->MoveFolder(ctx_, cid_, b, "/New Folder (1)"));
  EXPECT_EQ(PathOf(in_b), "/New Folder (1)/New Folder");
  EXPECT_EQ(PathOf(in_a), "/Api");

  // Into itself or its own sub-tree: refused, nothing written.
  int64_t deep = Folder("/Api");
  for (const char* target : {"/Api", "/Api/New Folder"}) {
    auto moved = folders_->MoveFolder(ctx_, cid_, a, target);
    ASSERT_FALSE(moved) << target;
    EXPECT_TRUE(moved.error().Is(kErrInvalidPath));
  }
  EXPECT_EQ(*folders_->FolderAbsolutePath(ctx_, deep), "/Api/New Folder");
  EXPECT_EQ(*folders_->FolderAbsolutePath(ctx_, a), "/Api");
  EXPECT_EQ(PathOf(in_a), "/Api");
  EXPECT_FALSE(folders_->RenameFolder(ctx_, cid_, a, "x/y"));
  EXPECT_EQ(folders_->RenameFolder(ctx_, cid_, a, "New Folder (1)").error().Text(),
            "duplicated folder name");
}

TEST_F(CollectionsFoldersTest, DeletesTakeTheRequestsAndResponsesBelow) {
  int64_t top = Folder("/");
  int64_t sub = Folder("/New Folder");
  (void)sub;
  int64_t below = RequestAt("/New Folder/New Folder", "deep");
  int64_t root = RequestAt("/", "root");
  EXPECT_EQ(folders_->DeleteFolder(ctx_, cid_, top, false).error().Text(), "folder has bindings");
  ASSERT_TRUE(folders_->DeleteFolder(ctx_, cid_, top, true));
  EXPECT_FALSE(requests_repo_->FindByID(below)->has_value());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM http_responses_request WHERE request_id = ?", {below}), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM http_folders"), 0);
  EXPECT_TRUE(requests_repo_->FindByID(root)->has_value());

  ASSERT_TRUE(requests_->DeleteRequest(ctx_, root));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM http_responses_request"), 0);

  Folder("/");
  RequestAt("/New Folder", "again");
  EXPECT_EQ(collections_->DeleteCollection(ctx_, cid_, false).error().Text(),
            "collection has bindings");
  auto gone = collections_->DeleteCollection(ctx_, cid_, true);
  ASSERT_TRUE(gone);
  EXPECT_EQ(*gone, "Work");
  for (const char* table : {"http_collections", "user_http_collections", "http_folders",
                            "http_requests", "http_responses_request"}) {
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
}

TEST_F(CollectionsFoldersTest, AccessSharingAndTheList) {
  models::ShareWithUsersDto to;
  models::ShortUserDto alice;
  alice.id = 2;
  alice.login = "alice";
  models::ShortUserDto wrong;
  wrong.id = 3;
  wrong.login = "not-bob";
  to.user_dtos = std::vector<models::ShortUserDto>{alice, wrong};
  auto shared = collections_->ShareCollection(ctx_, cid_, to);
  ASSERT_TRUE(shared);
  ASSERT_EQ(shared->users->size(), 1u);
  EXPECT_EQ(*shared->users->front().login, "alice");
  EXPECT_EQ(collections_->DeleteCollection(ctx_, cid_, false).error().Text(),
            "collection is shared");

  user_->SetLogin("alice");
  auto common = collections_->GetCollections(ctx_, false, std::string("COMMON"));
  ASSERT_EQ(common->size(), 1u);
  EXPECT_TRUE(collections_->EnsureCollectionReadAccess(ctx_, cid_));
  models::CollectionDto change;
  change.id = cid_;
  change.name = "mine now";
  EXPECT_TRUE(collections_->UpdateCollection(ctx_, change).error().Is(kErrNotAllowed));
  user_->SetLogin("bob");
  EXPECT_TRUE(requests_->GetRequests(ctx_, cid_, false).error().Is(kErrNotAllowed));
  user_->SetLogin("vorn-user");
  EXPECT_EQ(collections_->GetCollections(ctx_, false, std::string("MANAGED"))->size(), 1u);
  models::CollectionDto b, a;
  b.name = "b";
  a.name = "A";
  ASSERT_TRUE(collections_->CreateCollection(ctx_, b));
  ASSERT_TRUE(collections_->CreateCollection(ctx_, a));
  auto all = collections_->GetCollections(ctx_, false, std::nullopt);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ(*(*all)[0].name, "A");
  EXPECT_EQ(*(*all)[1].name, "b");
  EXPECT_EQ(*(*all)[2].name, "Work");
}

}  // namespace
}  // namespace vorn::core::rest
