/*
 * Checks favorites from the HTTP route down to the stored row. The fixture stacks repository,
 * service, handler and generated routes over the test database, so a request sent with Call takes
 * the same path as one served by an App. Tests then compare the answer with the JSON text kept in
 * the favorites table, one row per user, or with the captured log lines. Filtering, removing a
 * resource from all rows and equality are tested on the service directly, since these routes do
 * not offer them.
 */
#include "internal/core/handler/favorites_handler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/common/composite.gen.hpp"
#include "internal/core/handler/handler_test_support.hpp"
#include "internal/core/service/favorite/service.hpp"
#include "internal/core/service/service_test_fixture.hpp"

namespace vorn::core::handler {
namespace {

class FavoritesTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    repo_ = std::make_shared<repository::FavoritesRepository>(db_);
    service_ = std::make_shared<favorite::Service>(repo_, *logger_);
    // The generated route table over the composite, as the service serves it.
    composite_.favorites_handler = std::make_shared<FavoritesHandler>(service_, *logger_);
    strict_ = api::NewStrictHandler(composite_, {});
    // Routes are registered last because they need the strict handler, which in turn is built from
    // a composite whose favorites slot is already filled.
    api::RegisterHandlersWithBaseURL(app_.Routes(), *strict_, "");
  }

  // Gives the raw JSON text of one user's row, so that tests see exactly what was written and not
  // a decoded copy.
  std::string Stored(int64_t user_id = 1) {
    return One("SELECT favorites FROM favorites WHERE user_id = ?", {sql::Param(user_id)});
  }
  // Writes a row past the service, which lets a test plant text the service would not produce
  // itself.
  void Store(int64_t user_id, const std::string& text) {
    ASSERT_TRUE(db_->Exec("INSERT INTO favorites (user_id, favorites) VALUES (?, ?)",
                          {sql::Param(user_id), sql::Param(text)}));
  }

  std::shared_ptr<repository::FavoritesRepository> repo_;
  std::shared_ptr<favorite::Service> service_;
  common::VornStrictHandler composite_;
  std::unique_ptr<api::StrictHandler> strict_;
  // Declared last and so destroyed first, before the strict handler its routes were registered
  // with.
  http::App app_;
};

constexpr const char* kTopic =
    "/core/favorites?resourceName=orders&type=TOPIC&brokerName=k1&brokerType=KAFKA";

// A plain read has a side effect: with no row present it inserts one holding an empty list.
TEST_F(FavoritesTest, FirstReadCreatesTheRow) {
  EXPECT_EQ(Count("SELECT COUNT(*) FROM favorites"), 0);
  auto a = Call(app_, "GET", "/core/favorites");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "[]");
  EXPECT_EQ(Stored(), "[]");
}

TEST_F(FavoritesTest, AddTestAndDelete) {
  auto first = Call(app_, "POST", kTopic);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body,
            R"([{"brokerName":"k1","brokerType":"KAFKA","resourceName":"orders","type":"TOPIC"}])");
  auto again = Call(app_, "POST", kTopic);
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body, R"({"error":"favorite already exists"})");

  // An empty brokerName leaves the broker name out, which makes another favorite; an unknown
  // type is stored as it is.
  auto no_broker = Call(
      app_, "POST", "/core/favorites?resourceName=orders&type=TOPIC&brokerName=&brokerType=KAFKA");
  EXPECT_EQ(no_broker.status, 200);
  ASSERT_EQ(
      Call(app_, "POST", "/core/favorites?resourceName=q&type=WHATEVER&resourcePath=a%2Fb").status,
      200);
  EXPECT_EQ(Stored(),
            R"([{"brokerName":"k1","brokerType":"KAFKA","resourceName":"orders","type":"TOPIC"},)"
            R"({"brokerType":"KAFKA","resourceName":"orders","type":"TOPIC"},)"
            R"({"resourceName":"q","resourcePath":"a/b","type":"WHATEVER"}])");
  EXPECT_TRUE(lines_->Has("favorite added", {"\"resource\":\"orders\"", "\"broker\":\"k1\""}));

  // Skipping 15 characters drops "/core/favorites" from the topic target and leaves its query,
  // starting at the question mark.
  EXPECT_EQ(Call(app_, "GET", std::string("/core/favorites/isFavorite") + (kTopic + 15)).body,
            R"({"response":true})");
  // A favorite with a resource path is not found without it.
  EXPECT_EQ(Call(app_, "GET", "/core/favorites/isFavorite?resourceName=q&type=WHATEVER").body,
            R"({"response":false})");
  // Deleting needs the same full match as asking: the stored entry has resource path a/b, so a
  // query without it gives 404.
  auto gone = Call(app_, "DELETE", "/core/favorites?resourceName=q&type=WHATEVER");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, R"({"error":"favorite not found"})");

  auto del = Call(app_, "DELETE", kTopic);
  EXPECT_EQ(del.status, 200);
  EXPECT_EQ(del.body, "");
  EXPECT_EQ(Call(app_, "GET", "/core/favorites").body,
            R"([{"brokerType":"KAFKA","resourceName":"orders","type":"TOPIC"},)"
            R"({"resourceName":"q","resourcePath":"a/b","type":"WHATEVER"}])");
  EXPECT_TRUE(lines_->Has("favorite deleted"));
}

// The check comes before the service call, which the final count proves: even the rejected
// requests leave no row behind.
TEST_F(FavoritesTest, ResourceNameAndTypeAreRequired) {
  for (const char* method : {"POST", "DELETE"}) {
    // A repeated name counts with its first value.
    for (const char* query : {"?resourceName=a", "?type=TOPIC", "?resourceName=&type=TOPIC", "",
                              "?resourceName=&resourceName=a&type=TOPIC"}) {
      auto a = Call(app_, method, std::string("/core/favorites") + query);
      EXPECT_EQ(a.status, 400) << method << query;
      EXPECT_EQ(a.body, R"({"error":"resourceName and type are required"})");
    }
  }
  EXPECT_EQ(Call(app_, "GET", "/core/favorites/isFavorite?resourceName=a").status, 400);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM favorites"), 0);
}

// A row that cannot be parsed must fail each operation and stay as it is; treating it as an empty
// list would let the next add overwrite the user's data.
TEST_F(FavoritesTest, StoredTextThatDoesNotDecodeBlocksTheList) {
  Store(1, "{broken");
  for (const char* method : {"GET", "POST", "DELETE"}) {
    auto a = Call(app_, method, std::string(method) == "GET" ? "/core/favorites" : kTopic);
    EXPECT_EQ(a.status, 500) << method;
    EXPECT_THAT(a.body, ::testing::StartsWith(R"({"error":"failed to parse favorites JSON: )"));
  }
  EXPECT_EQ(Stored(), "{broken");
  EXPECT_TRUE(lines_->Has("failed to get favorites"));
  EXPECT_TRUE(lines_->Has("failed to add favorite"));
}

// A filter drops entries that lack the member it asks for: b has no broker type and c has no type,
// so asking for both KAFKA and TOPIC leaves only a. An absent filter lets everything through, and
// the comparison is case-sensitive.
TEST_F(FavoritesTest, FiltersNeedPresentMembers) {
  Store(
      1,
      R"([{"resourceName":"a","type":"TOPIC","brokerType":"KAFKA"},)"
      R"({"resourceName":"b","type":"TOPIC"},)"
      R"({"resourceName":"c","brokerType":"KAFKA"},)"
      R"({"resourceName":"d","type":"QUEUE","brokerType":"KAFKA"}])");
  // Joins the one-letter resource names in list order, so "acd" checks both the selection and the
  // order.
  auto names = [&](std::optional<std::string> kind, std::optional<std::string> type) {
    std::string out;
    auto list = service_->GetFavorites(CallContext(), kind, type);
    for (const auto& f : *list) out += *f.resource_name;
    return out;
  };
  EXPECT_EQ(names("KAFKA", "TOPIC"), "a");
  EXPECT_EQ(names("KAFKA", std::nullopt), "acd");
  EXPECT_EQ(names(std::nullopt, "TOPIC"), "ab");
  EXPECT_EQ(names(std::nullopt, std::nullopt), "abcd");
  EXPECT_EQ(names("kafka", std::nullopt), "");
}

TEST_F(FavoritesTest, DeleteResourceRemovesTheFirstEqualEntryOfEveryRow) {
  // It never creates the row of user id 1.
  EXPECT_TRUE(service_->DeleteResource(CallContext(), "q", "b", "RABBITMQ", "QUEUE"));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM favorites"), 0);

  const std::string q =
      R"({"brokerName":"b","brokerType":"RABBITMQ","resourceName":"q","type":"QUEUE"})";
  const std::string with_path =
      R"({"brokerName":"b","brokerType":"RABBITMQ","resourceName":"q",)"
      R"("resourcePath":"p","type":"QUEUE"})";
  // The first entry differs by its resource path and is kept. Of the two equal entries after it
  // only the first goes, so one is still there afterwards.
  Store(1, "[" + with_path + "," + q + "," + q + "]");
  Store(2, "[" + q + "]");
  // Unreadable text in one row must neither fail the call nor be changed, and the other rows are
  // still cleaned.
  Store(3, "not json");
  EXPECT_TRUE(service_->DeleteResource(CallContext(), "q", "b", "RABBITMQ", "QUEUE"));
  EXPECT_EQ(Stored(1), "[" + with_path + "," + q + "]");
  EXPECT_EQ(Stored(2), "[]");
  EXPECT_EQ(Stored(3), "not json");

  // With the table gone the query itself fails, and that error does reach the caller.
  ASSERT_TRUE(db_->Exec("DROP TABLE favorites"));
  EXPECT_FALSE(service_->DeleteResource(CallContext(), "q", "b", "RABBITMQ", "QUEUE"));
}

TEST(FavoriteEqualityTest, AbsentIsNotEmpty) {
  models::Favorite a, b;
  a.resource_name = "x";
  b.resource_name = "x";
  EXPECT_TRUE(favorite::FavoritesEqual(a, b));
  // An empty broker name on one side and none on the other count as different; once both are empty
  // they match again.
  b.broker_name = "";
  EXPECT_FALSE(favorite::FavoritesEqual(a, b));
  a.broker_name = "";
  EXPECT_TRUE(favorite::FavoritesEqual(a, b));
  a.type = models::FavoriteType("TOPIC");
  b.type = models::FavoriteType("topic");
  EXPECT_FALSE(favorite::FavoritesEqual(a, b));
}

}  // namespace
}  // namespace vorn::core::handler
