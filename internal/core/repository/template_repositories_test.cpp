/*
 * Checks the header, body and link repositories together over one test database, since a template
 * is spread across all three tables. `AddTemplate` builds a complete template through the three
 * saves, and the tests then change, share, search or remove parts of it. They pin down the rules
 * between the tables too: one body per header, one link per user and header, and no cascade when a
 * header is deleted.
 */
#include "internal/core/repository/template_repositories.hpp"

#include <algorithm>

#include "internal/core/repository/repository_test_fixture.hpp"

namespace vorn::core::repository {
namespace {

class TemplatesTest : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    headers_ = std::make_unique<TemplateHeaderRepository>(db_);
    bodies_ = std::make_unique<TemplateRepository>(db_);
    links_ = std::make_unique<UserTemplateRepository>(db_);
  }
  // A template of `author` with its body and the author's link.
  int64_t AddTemplate(int64_t author, std::string name) {
    // The leading 0 makes `Save` insert and fill in the id. The header therefore goes first: body
    // and link both need `h.id`.
    model::TemplateHeaderEntity h{0,    author, std::move(name), Time::Now(), R"({"topic":"t"})",
                                  false};
    EXPECT_TRUE(headers_->Save(h));
    model::TemplateEntity body{0, h.id, R"({"value":"v"})"};
    EXPECT_TRUE(bodies_->Save(body));
    model::UserTemplateEntity link{0, author, h.id};
    EXPECT_TRUE(links_->Save(link));
    return h.id;
  }
  std::unique_ptr<TemplateHeaderRepository> headers_;
  std::unique_ptr<TemplateRepository> bodies_;
  std::unique_ptr<UserTemplateRepository> links_;
};

TEST_F(TemplatesTest, HeadersAndBodiesRoundTrip) {
  EXPECT_FALSE(headers_->FindByID(1)->has_value());
  EXPECT_FALSE(bodies_->FindByHeaderID(1)->has_value());
  int64_t id = AddTemplate(1, "Orders");
  auto h = headers_->FindByID(id);
  ASSERT_TRUE(h && h->has_value());
  EXPECT_EQ((*h)->name, "Orders");
  EXPECT_EQ((*h)->queue, R"({"topic":"t"})");
  EXPECT_FALSE((*h)->internal);
  // The copy keeps the non-zero id, so this save updates the row instead of adding one.
  model::TemplateHeaderEntity changed = **h;
  changed.internal = true;
  changed.name = "Orders v2";
  ASSERT_TRUE(headers_->Save(changed));
  auto again = headers_->FindByID(id);
  EXPECT_TRUE((*again)->internal);
  EXPECT_EQ((*again)->creation_date, (*h)->creation_date);
  EXPECT_EQ((*bodies_->FindByHeaderID(id))->template_json, R"({"value":"v"})");

  // With id 0 this is an insert for a header that already has a body. The expected text shows both
  // parts of the error: the repository's prefix and SQLite's own message.
  model::TemplateEntity second{0, id, "{}"};
  auto st = bodies_->Save(second);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "failed to insert template: UNIQUE constraint failed: templates.template_header_id");
}

TEST_F(TemplatesTest, LinksAreUniquePerUserAndHeader) {
  int64_t id = AddTemplate(1, "t");
  model::UserTemplateEntity dup{0, 1, id};
  ASSERT_TRUE(links_->Save(dup));
  EXPECT_EQ(dup.id, 0);  // nothing inserted
  EXPECT_EQ(Count("SELECT COUNT(*) FROM user_templates"), 1);
  model::UserTemplateEntity shared{0, 2, id};
  ASSERT_TRUE(links_->Save(shared));
  // Id 1 belongs to the link that `AddTemplate` made, so a newly inserted one must be higher.
  EXPECT_GT(shared.id, 1);
  EXPECT_TRUE(*links_->Exists(2, id));
  EXPECT_FALSE(*links_->Exists(3, id));
  EXPECT_EQ(links_->FindByHeaderID(id)->size(), 2u);
  ASSERT_TRUE(links_->DeleteByUserAndHeader(2, id));
  EXPECT_FALSE(*links_->Exists(2, id));
}

// User 2 owns headers with the same names, so a search that ignored the user would return extra
// ids.
TEST_F(TemplatesTest, SearchByHeaderNameIsPerUser) {
  int64_t orders = AddTemplate(1, "Orders");
  int64_t new_order = AddTemplate(1, "New order");
  AddTemplate(1, "Payments");
  AddTemplate(2, "Orders");
  AddTemplate(2, "New order");
  auto found = links_->FindByUserIDAndHeaderNameLike(1, "ORD");
  ASSERT_TRUE(found);
  std::vector<int64_t> ids;
  for (const auto& l : *found) ids.push_back(l.header_id);
  // The search promises no order, so the ids are sorted before the comparison; the expected list
  // is ascending because `orders` was inserted first.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int64_t>{orders, new_order}));
  EXPECT_EQ(links_->FindByUserIDAndHeaderNameLike(1, "")->size(), 3u);
  AddTemplate(1, "5_0");
  AddTemplate(1, "500");
  // An unescaped "_" stands for any one character, so "5_0" also finds "500".
  EXPECT_EQ(links_->FindByUserIDAndHeaderNameLike(1, "5_0")->size(), 2u);
  // The C++ literal passes one backslash, which makes "_" literal and leaves just "5_0".
  EXPECT_EQ(links_->FindByUserIDAndHeaderNameLike(1, "5\\_0")->size(), 1u);
  EXPECT_EQ(links_->FindByUserID(2)->size(), 2u);
}

// The header goes first here to prove that body and link survive it and must be deleted by their
// own calls.
TEST_F(TemplatesTest, DeletingTheHeaderAloneLeavesTheRest) {
  int64_t id = AddTemplate(1, "t");
  ASSERT_TRUE(headers_->Delete(id));
  EXPECT_TRUE(bodies_->FindByHeaderID(id)->has_value());
  EXPECT_TRUE(*links_->Exists(1, id));
  ASSERT_TRUE(bodies_->DeleteByHeaderID(id));
  ASSERT_TRUE(links_->DeleteByHeaderID(id));
  // Counts cannot be negative, so a sum of 0 means that each of the three tables is empty.
  EXPECT_EQ(Count("SELECT (SELECT COUNT(*) FROM template_headers) + (SELECT COUNT(*) FROM "
                  "templates) + (SELECT COUNT(*) FROM user_templates)"),
            0);
  ASSERT_TRUE(headers_->Delete(id));  // deleting what is gone is not an error
}

}  // namespace
}  // namespace vorn::core::repository
