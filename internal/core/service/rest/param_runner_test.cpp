#include <gtest/gtest.h>

#include <atomic>

#include "internal/core/repository/rest/repositories.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/core/service/rest/collections_service.hpp"
#include "internal/core/service/rest/folders_service.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/core/service/service_test_support.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::core::rest {
namespace {

namespace rr = repository::rest;

// REST-valued user parameters run saved requests through the requests service, as start-up
// installs it: the saved request is read with its collection's access check and sent.
class ParamRunnerTest : public service::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    app_.GET("/token", [this](http::Context& c) {
      ++hits_;
      return c.JSON(200, R"({"token":"t-)" + c.QueryParam("n").value_or("") + R"("})");
    });
    http::ServerOptions o;
    o.port = "0";
    server_ = std::make_unique<http::Server>(app_, o);
    ASSERT_TRUE(server_->Listen());
    server_->Start();

    auto requests_repo = std::make_shared<rr::RestRequestRepository>(db_);
    auto responses_repo = std::make_shared<rr::RestResponseRepository>(db_);
    auto folders_repo = std::make_shared<rr::RestFoldersRepository>(db_);
    auto collections = std::make_shared<CollectionsService>(
        CollectionsRepositories{std::make_shared<rr::RestCollectionRepository>(db_),
                                std::make_shared<rr::UserRestCollectionRepository>(db_),
                                folders_repo, requests_repo, responses_repo, users_},
        user_, nullptr, *logger_);
    auto folders = std::make_shared<FoldersService>(collections, folders_repo, requests_repo,
                                                    responses_repo, users_);
    params_ = std::make_unique<params::Service>(
        std::make_shared<repository::UserParametersRepository>(db_), user_, *logger_);
    requests_ = std::make_shared<RequestService>(requests_repo, responses_repo, collections,
                                                 folders, user_, params_.get(), *logger_);
    params_->SetRestRunner(requests_);
    models::CollectionDto c;
    c.name = "params";
    cid_ = *collections->CreateCollection(ctx_, c)->id;
  }
  void TearDown() override {
    params_->SetRestRunner(nullptr);
    (void)server_->Shutdown(std::chrono::seconds(5));
    WorkspaceTest::TearDown();
  }
  int64_t Save(const std::string& record) {
    models::HttpRequestDto r;
    EXPECT_TRUE(r.UnmarshalJSON(record));
    r.type = "REQUEST";
    auto added = requests_->AddRequest(ctx_, cid_, "/", false, r);
    EXPECT_TRUE(added) << added.error().Text();
    return added ? *added->id : 0;
  }
  std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server_->Port()) + path;
  }
  static std::string Rest(int64_t id) {
    return R"({"type":"REST","requestId":)" + std::to_string(id) + R"(,"jsonPath":"$.token"})";
  }

  CallContext ctx_;
  http::App app_;
  std::unique_ptr<http::Server> server_;
  std::unique_ptr<params::Service> params_;
  std::shared_ptr<RequestService> requests_;
  std::atomic<int> hits_{0};
  int64_t cid_ = 0;
};

TEST_F(ParamRunnerTest, ASavedRequestGivesTheParameterItsValue) {
  int64_t id = Save(R"({"url":")" + Url("/token?n=1") + R"("})");
  EXPECT_EQ(*params_->ProcessParam(ctx_, Rest(id)), "t-1");

  // A request whose own parameter is a REST value sends that saved request first.
  int64_t outer = Save(R"({"url":")" + Url("/token?n={{inner}}") +
                       R"(","params":[{"key":"inner","value":)" + Rest(id) + "}]}");
  EXPECT_EQ(*params_->ProcessParam(ctx_, Rest(outer)), "t-t-1");

  // One that names itself is sent once; its own parameter stays empty.
  int64_t self = Save(R"({"url":")" + Url("/token?n=x{{me}}") + R"("})");
  ASSERT_TRUE(params_->ProcessParam(ctx_, Rest(self)));
  models::HttpRequestDto update;
  update.type = "REQUEST";
  update.id = self;
  update.params = std::vector<models::Param>(1);
  update.params->front().key = "me";
  update.params->front().value.emplace();
  ASSERT_TRUE(update.params->front().value->UnmarshalJSON(Rest(self)));
  ASSERT_TRUE(requests_->UpdateRequest(ctx_, update));
  int before = hits_;
  EXPECT_EQ(*params_->ProcessParam(ctx_, Rest(self)), "t-x");
  EXPECT_EQ(hits_ - before, 1);

  // A request of a collection the user cannot see gives nothing.
  user_->SetLogin("alice");
  EXPECT_EQ(*params_->ProcessParam(ctx_, Rest(id)), "");
}

// A request's own parameters (as a shared collection carries them) are filled once each: 26 that
// name the next four times send at once with the next's placeholders as written, and values
// whose copies would pass the request's size fail before anything is sent.
TEST_F(ParamRunnerTest, ARequestsParametersFillBoundedTexts) {
  std::string chain;
  for (char k = 'a'; k <= 'z'; ++k) {
    const std::string next = k == 'z' ? "end" : std::string("{{") + char(k + 1) + "}}";
    if (k > 'a') chain += ",";
    chain += R"({"key":")" + std::string(1, k) + R"(","value":{"type":"STRING","value":")" + next +
             next + next + next + R"("}})";
  }
  models::HttpRequestDto chained;
  ASSERT_TRUE(chained.UnmarshalJSON(R"({"url":")" + Url("/token?n={{y}}") + R"(","params":[)" +
                                    chain + "]}"));
  auto sent = requests_->SendRequest(ctx_, chained);
  ASSERT_TRUE(sent) << sent.error().Text();
  EXPECT_EQ(sent->body->data, R"({"token":"t-{{z}}{{z}}{{z}}{{z}}"})"
                              "\n");

  std::string copies;
  for (int i = 0; i < 2000; ++i) copies += "{{big}}";
  models::HttpRequestDto big;
  ASSERT_TRUE(big.UnmarshalJSON(R"({"url":")" + Url("/token") +
                                R"(","body":{"type":"RAW","content":")" + copies +
                                R"("},"params":[{"key":"big","value":{"type":"STRING","value":")" +
                                std::string(size_t{1} << 20, 'x') + R"("}}]})"));
  const int before = hits_;
  auto refused = requests_->SendRequest(ctx_, big);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "request send error: text too large once filled: more than 32 MiB for the request's "
            "texts together");
  EXPECT_EQ(hits_, before);
}

}  // namespace
}  // namespace vorn::core::rest
