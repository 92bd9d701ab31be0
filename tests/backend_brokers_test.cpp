// The broker registry of the running backend: every kind of the list is registered at start-up
// (with the stand-in while this build has no adapter for it; a kind with an adapter tries the
// broker, which is not there), a name held by another broker is a conflict, and the answers carry
// no secret: the management list carries each broker's full record, masked as the changes answer
// it, and such a record saved back keeps the stored secrets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "tests/support/backend.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

// A kind's registration case, `testdata/registration.json` in the kind's folder: its type, the
// settings of a broker of that kind that is not there (a secret in them holds the word "secret"),
// and the start of the last error its verification gives (left out for a kind still behind the
// stand-in).
struct KindCase {
  std::string folder;
  std::string type;
  std::string settings;  // the settings' members, as they stand in a record
  std::string verified_error;
};

std::vector<KindCase> KindCases() {
  namespace fs = std::filesystem;
  const fs::path kinds = fs::path(VORN_SOURCE_DIR) / "internal/core/brokers";
  std::vector<KindCase> out;
  for (const fs::directory_entry& e : fs::directory_iterator(kinds)) {
    if (!fs::exists(e.path() / "kind.hpp")) continue;
    KindCase k;
    k.folder = e.path().filename().string();
    auto v = json::Parse(ReadFile((e.path() / "testdata/registration.json").string()));
    const json::Value* type = v ? v->Find("type") : nullptr;
    const json::Value* settings = v ? v->Find("settings") : nullptr;
    if (type == nullptr || settings == nullptr || !settings->is_object()) {
      ADD_FAILURE() << "the kind in " << k.folder << " has no testdata/registration.json";
      continue;
    }
    k.type = type->text();
    std::string members = json::Serialize(*settings);
    k.settings = members.substr(1, members.size() - 2);
    if (const json::Value* error = v->Find("lastError")) k.verified_error = error->text();
    out.push_back(std::move(k));
  }
  std::sort(out.begin(), out.end(),
            [](const KindCase& a, const KindCase& b) { return a.folder < b.folder; });
  return out;
}

TEST(BackendBrokersTest, EveryKindIsStoredThroughItsDescriptor) {
  Backend b(VORN_BINARY);
  ASSERT_TRUE(b.Start()) << b.Err();
  auto call = [&](const std::string& method, const std::string& target, const std::string& body) {
    auto a = HttpRequest(b.Port(), method, target, body, {"Content-Type: application/json"});
    return a ? *a : HttpAnswer{};
  };
  const std::vector<KindCase> kinds = KindCases();
  ASSERT_FALSE(kinds.empty());
  std::vector<std::string> records;
  std::string redis_record;
  for (const KindCase& k : kinds) {
    std::string name = std::string("b-") + k.type;
    HttpAnswer added = call(
        "POST", "/core/brokers/management",
        std::string(R"({"type":")") + k.type + R"(","name":")" + name + R"(",)" + k.settings + "}");
    ASSERT_EQ(added.status, 201) << k.type << ": " << added.body;
    if (!k.verified_error.empty()) {
      EXPECT_NE(added.body.find(std::string(R"("lastError":")") + k.verified_error),
                std::string::npos)
          << added.body;
      EXPECT_NE(added.body.find(R"("verified":false)"), std::string::npos) << added.body;
    } else {
      EXPECT_NE(added.body.find(R"("lastError":"not verified: this build has no adapter for )" +
                                k.type + R"( brokers yet")"),
                std::string::npos)
          << added.body;
    }
    EXPECT_EQ(added.body.find("secret"), std::string::npos) << added.body;
    std::string record = added.body;
    if (!record.empty() && record.back() == '\n') record.pop_back();
    if (k.type == "REDIS") redis_record = record;
    records.push_back(record);

    HttpAnswer again = call(
        "POST", "/core/brokers/management",
        std::string(R"({"type":")") + k.type + R"(","name":")" + name + R"(",)" + k.settings + "}");
    EXPECT_EQ(again.status, 409) << again.body;
  }
  HttpAnswer listed = call("GET", "/core/brokers/management", "");
  EXPECT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find(R"("pageCount":1)"), std::string::npos) << listed.body;
  EXPECT_EQ(listed.body.find("secret"), std::string::npos) << listed.body;
  for (const std::string& record : records) {
    EXPECT_NE(listed.body.find(record), std::string::npos) << record << " not in " << listed.body;
  }
  HttpAnswer redis = call("GET", "/core/brokers/management?type=REDIS", "");
  EXPECT_NE(redis.body.find(R"("url":"127.0.0.1:1","password":"********")"), std::string::npos)
      << redis.body;
  // The Redis record saved back as listed: the stored password stays (a dropped one is not
  // masked in the answer).
  ASSERT_FALSE(redis_record.empty());
  HttpAnswer saved = call("PUT", "/core/brokers/management", redis_record);
  EXPECT_EQ(saved.status, 200) << saved.body;
  EXPECT_NE(saved.body.find(R"("password":"********")"), std::string::npos) << saved.body;
  EXPECT_EQ(b.Stop(), 0);
  EXPECT_EQ(b.Err().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace vorn::testing
