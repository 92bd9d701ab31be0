#include "internal/core/brokers/kafka/schemaregistry/service.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/kafka/schemaregistry/fake_registry_test_support.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::kafka::schemaregistry {
namespace {

using testing::FakeLookup;
using testing::FakeRegistry;

class SchemaRegistryServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (bool force : {false, true}) {
      lookup_->Put(force ? "force" : "k", [&](KafkaBroker& b) {
        KafkaSchemaRegistryProperties p;
        p.url = reg_.URL();
        p.force_delete = force;
        b.schema_registry_properties = p;
      });
    }
    lookup_->Put("bare", [](KafkaBroker&) {});
    svc_ = std::make_unique<Service>(lookup_, log_.Logger());
  }

  FakeRegistry reg_;
  std::shared_ptr<FakeLookup> lookup_ = std::make_shared<FakeLookup>();
  testing::CapturedLog log_;
  std::unique_ptr<Service> svc_;
  CallContext ctx_;
};

TEST(SchemaRegistryPagingTest, PageCut) {
  struct Case {
    size_t total;
    int64_t page, size;
    size_t begin, end;
    int64_t count;
  } cases[] = {{50, 3, 25, 50, 50, 2}, {50, 2, 25, 25, 50, 2}, {10, 0, 0, 0, 10, 1},
               {0, 1, 25, 0, 0, 0},    {30, 2, 25, 25, 30, 2}, {5, INT64_MAX, INT64_MAX, 5, 5, 1}};
  for (const auto& c : cases) {
    PageCut cut = CutPage(c.total, c.page, c.size);
    EXPECT_EQ(cut.begin, c.begin) << c.total << " " << c.page;
    EXPECT_EQ(cut.end, c.end);
    EXPECT_EQ(cut.page_count, c.count);
  }
}

TEST_F(SchemaRegistryServiceTest, SubjectsPageWithSearchRowsAndFailedRows) {
  for (int i = 0; i < 30; ++i)
    reg_.Add("Orders-" + std::to_string(100 + i), R"({"type":"object"})");
  reg_.Add("payments", R"({"type":"record","name":"P"})");
  reg_.SetLevel("Orders-100", "FULL");
  // One row's latest version cannot be read, another's configuration cannot.
  reg_.FailPath("GET", "/subjects/Orders-101/versions/-1", 500, R"({"message":"boom"})");
  reg_.FailPath("GET", "/config/Orders-102", 500, R"({"message":"boom"})");

  auto page = svc_->GetAllSubjects(ctx_, "k", "  ORDERS ", 1, 25);
  ASSERT_TRUE(page) << page.error().Text();
  EXPECT_EQ(page->page_count, 2);  // 30 matching names
  ASSERT_EQ(page->subjects->size(), 24u);
  const auto& first = page->subjects->at(0);
  EXPECT_EQ(first.subject, "Orders-100");
  EXPECT_EQ(first.compatibility->str(), "FULL");
  EXPECT_EQ(first.schema_type->str(), "JSON");
  EXPECT_EQ(first.latest_version, 1);
  EXPECT_EQ(*first.available_versions, std::vector<int64_t>{1});
  EXPECT_EQ(page->subjects->at(1).subject, "Orders-102");
  EXPECT_FALSE(page->subjects->at(1).compatibility);
  EXPECT_NE(log_.Text().find("sr get subject row"), std::string::npos);

  auto beyond = svc_->GetAllSubjects(ctx_, "k", "orders", 3, 25);
  ASSERT_TRUE(beyond);
  EXPECT_TRUE(beyond->subjects->empty());
  EXPECT_EQ(beyond->page_count, 2);
}

TEST_F(SchemaRegistryServiceTest, SoftAndPermanentDelete) {
  reg_.Add("a", "{}");
  ASSERT_TRUE(svc_->DeleteSubject(ctx_, "k", "a"));
  auto list = svc_->GetAllSubjects(ctx_, "k", "", 1, 25);
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->subjects->empty());
  auto versions = svc_->GetAllSchemasVersions(ctx_, "k", "a", "", 1, 25);
  ASSERT_FALSE(versions);
  EXPECT_EQ(versions.error().Text(), "subject a does not exist");
  EXPECT_EQ(reg_.SubjectNames(), std::vector<std::string>{"a"});  // still kept soft-deleted

  reg_.Add("b", "{}");
  ASSERT_TRUE(svc_->DeleteSubject(ctx_, "force", "b"));
  EXPECT_EQ(reg_.SubjectNames(), std::vector<std::string>{"a"});

  // With force delete, a failed soft delete stops before the permanent one.
  reg_.Add("c", "{}");
  reg_.FailPath("DELETE", "/subjects/c", 422, R"({"message":"nope"})");
  reg_.Fixture().Clear();
  EXPECT_FALSE(svc_->DeleteSubject(ctx_, "force", "c"));
  EXPECT_EQ(reg_.Fixture().Lines(), std::vector<std::string>{"DELETE /subjects/c?permanent=false"});
}

TEST_F(SchemaRegistryServiceTest, VersionsSearchKeepsSoftDeletedOnes) {
  for (int i = 0; i < 21; ++i) reg_.Add("s", "{\"v\":" + std::to_string(i) + "}");
  ASSERT_TRUE(svc_->DeleteSubjectVersion(ctx_, "k", "s", 12));
  auto r = svc_->GetAllSchemasVersions(ctx_, "k", "s", "2", 1, 25);
  ASSERT_TRUE(r) << r.error().Text();
  std::vector<int64_t> got;
  for (const auto& v : *r->versions) got.push_back(*v.version);
  EXPECT_EQ(got, (std::vector<int64_t>{2, 12, 20, 21}));
  EXPECT_EQ(r->page_count, 1);
}

TEST_F(SchemaRegistryServiceTest, ConfigAndStructure) {
  reg_.Add("s", R"({"type":"record","name":"A","fields":[{"name":"x","type":"int"}]})");
  auto cfg = svc_->GetSubjectConfig(ctx_, "k", "s");
  ASSERT_TRUE(cfg) << cfg.error().Text();
  EXPECT_EQ(cfg->compatibility->str(), "BACKWARD");
  EXPECT_EQ(cfg->version_count, 1);
  EXPECT_EQ(cfg->schema_type->str(), "AVRO");

  reg_.Fixture().Clear();
  auto none = svc_->CustomizeSubjectConfig(ctx_, "k", "s", models::KafkaSrConfig{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "compatibility is required");
  EXPECT_TRUE(reg_.Fixture().Requests().empty());
  models::KafkaSrConfig full;
  full.compatibility = models::KafkaSrCompatibilityModeEnum("FULL");
  auto set = svc_->CustomizeSubjectConfig(ctx_, "k", "s", full);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->compatibility->str(), "FULL");

  std::string proto;
  for (int i = 0; i < 25; ++i) proto += "message M" + std::to_string(i) + " {}\n";
  reg_.Add("p", proto, "PROTOBUF");
  auto p2 = svc_->GetStructureForSubjectVersion(ctx_, "k", "p", -1, 2, "", 25);
  ASSERT_TRUE(p2);
  EXPECT_TRUE(p2->objects->empty());
  EXPECT_EQ(p2->page_count, 1);
  auto p3 = svc_->GetStructureForSubjectVersion(ctx_, "k", "p", -1, 3, "", 25);
  ASSERT_TRUE(p3);
  EXPECT_EQ(p3->page_count, 0);
  auto m1 = svc_->GetStructureForSubjectVersion(ctx_, "k", "p", -1, 1, "m1", 25);
  ASSERT_TRUE(m1);
  EXPECT_EQ(m1->objects->size(), 11u);  // M1, M10..M19
}

TEST_F(SchemaRegistryServiceTest, CompatibilityProbeRemovesItsTemporarySubject) {
  reg_.Add("s", R"({"type":"record","name":"A"})");
  models::KafkaSrCompatibilityCheckRequest cand;
  cand.schema = R"({"type":"record","name":"A"})";
  cand.schema_type = models::KafkaSrSchemaTypeEnum("AVRO");
  auto all = svc_->CheckCompatibilityModesAgainst(ctx_, "k", "s", 1, cand);
  ASSERT_TRUE(all) << all.error().Text();
  EXPECT_EQ(*all, (std::vector<std::string>{"BACKWARD", "BACKWARD_TRANSITIVE", "FORWARD",
                                            "FORWARD_TRANSITIVE", "FULL", "FULL_TRANSITIVE"}));
  EXPECT_EQ(reg_.SubjectNames(), std::vector<std::string>{"s"});

  // A rejected candidate and a mode that cannot be set: still nothing left behind.
  reg_.RejectUnder({"FORWARD", "FULL", "FULL_TRANSITIVE"});
  reg_.FailPath("PUT", "/config/s-temp-compat-", 422, R"({"message":"no"})");
  cand.schema = R"({"type":"record","name":"incompatible"})";
  auto some = svc_->CheckCompatibilityModesAgainst(ctx_, "k", "s", 1, cand);
  ASSERT_TRUE(some);
  EXPECT_TRUE(some->empty());
  EXPECT_EQ(reg_.SubjectNames(), std::vector<std::string>{"s"});
}

TEST_F(SchemaRegistryServiceTest, FailedRegistrationOfTheTemporarySubjectRemovesNothing) {
  reg_.Add("s", "{}");
  reg_.FailPath("POST", "/subjects/s-temp-compat-", 422, R"({"message":"Invalid schema"})");
  reg_.Fixture().Clear();
  models::KafkaSrCompatibilityCheckRequest cand;
  auto r = svc_->CheckCompatibilityModesAgainst(ctx_, "k", "s", 1, cand);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "Invalid schema");
  for (const auto& line : reg_.Fixture().Lines()) EXPECT_NE(line.rfind("DELETE", 0), 0u) << line;
}

TEST_F(SchemaRegistryServiceTest, TopicSchemasAndBrokers) {
  reg_.Add("t-value", R"({"type":"object"})");
  auto ts = svc_->GetTopicSchemas(ctx_, "k", "t");
  ASSERT_TRUE(ts);
  EXPECT_FALSE(ts->schema_key);
  ASSERT_TRUE(ts->schema_value);
  EXPECT_EQ(ts->schema_value->schema_type->str(), "JSON");
  auto latest = svc_->LatestSchema(ctx_, "k", "t-value");
  ASSERT_TRUE(latest) << latest.error().Text();
  EXPECT_EQ(latest->schema, R"({"type":"object"})");
  EXPECT_FALSE(svc_->LatestSchema(ctx_, "k", "missing"));

  auto bare = svc_->GetTopicSchemas(ctx_, "bare", "t");
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().Text(), "schema registry is not configured for broker bare");
  auto unknown = svc_->GetAllSubjects(ctx_, "nope", "", 1, 1);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "kafka cluster not found: nope");
}

}  // namespace
}  // namespace vorn::kafka::schemaregistry
