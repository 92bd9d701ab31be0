// The key tree, reading and overwriting values, and adding to and removing from collections,
// against the tests' real Redis server.
#include <algorithm>

#include "internal/core/brokers/redis/service/key_service.hpp"
#include "internal/core/brokers/redis/service/value_service.hpp"
#include "tests/redis/redis_fixture.hpp"

namespace vorn::redis::testing {
namespace {

class KeysTest : public RedisTest {
 protected:
  void SetUp() override {
    RedisTest::SetUp();
    keys_ = std::make_shared<KeyService>(brokers_);
    values_ = std::make_shared<ValueService>(brokers_);
  }
  // "key/shortKey/childCount" of each entry, sorted.
  std::vector<std::string> Tree(const Result<std::vector<models::RedisKeyDto>>& r) {
    EXPECT_TRUE(r) << r.error().Text();
    std::vector<std::string> out;
    if (!r) return out;
    for (const auto& e : *r) {
      out.push_back(*e.key + "/" + *e.short_key + "/" + std::to_string(*e.child_count));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> List(const std::string& key) {
    std::vector<std::string> out;
    for (auto& e : Cmd({"LRANGE", key, "0", "-1"}).elements) out.push_back(e.str);
    return out;
  }
  std::shared_ptr<KeyService> keys_;
  std::shared_ptr<ValueService> values_;
};

using V = std::vector<std::string>;

TEST_F(KeysTest, TreeOfKeyNames) {
  for (const char* k : {"a:b", "a:c:d", "x", "ab:y", "e:"}) Cmd({"SET", k, "v"});
  // "a" counts the paths a, a:c and ab (a plain prefix test).
  EXPECT_EQ(Tree(keys_->GetRedisKeys({}, "plain", "", false)),
            (V{"a/a/3", "ab/ab/1", "e/e/1", "x/x/0"}));
  EXPECT_EQ(Tree(keys_->GetRedisChildKeys({}, "plain", "a", "")), (V{"b/a:b/0", "c/a:c/1"}));
  EXPECT_EQ(Tree(keys_->GetRedisChildKeys({}, "plain", "e", "")), (V{"/e:/0"}));
  EXPECT_TRUE(Tree(keys_->GetRedisChildKeys({}, "plain", "x", "")).empty());
  // Deep search: a deeper descendant's name matches, a direct child's does not.
  EXPECT_EQ(Tree(keys_->GetRedisKeys({}, "plain", "d", true)), (V{"a/a/3"}));
  EXPECT_TRUE(Tree(keys_->GetRedisKeys({}, "plain", "d", false)).empty());
  EXPECT_EQ(Tree(keys_->GetRedisKeys({}, "plain", "b", true)), (V{"ab/ab/1"}));
}

TEST_F(KeysTest, DeepSearchLooksIntoValues) {
  Cmd({"SET", "s", "tired"});
  Cmd({"HSET", "h", "f", "a red one"});
  Cmd({"RPUSH", "l", "tired"});
  Cmd({"SADD", "z", "red"});
  EXPECT_EQ(Tree(keys_->GetRedisKeys({}, "plain", "red", true)), (V{"h/h/0", "s/s/0", "z/z/0"}));
}

TEST_F(KeysTest, ValueOfEveryType) {
  Cmd({"SET", "str", "text"});
  Cmd({"EXPIRE", "str", "90"});
  Cmd({"RPUSH", "list", "a", "b"});
  Cmd({"SADD", "set", "m"});
  Cmd({"ZADD", "zset", "2", "second", "1", "first"});
  Cmd({"HSET", "hash", "f", "v"});
  Cmd({"XADD", "stream", "*", "f", "v"});
  struct Case {
    const char* key;
    const char* type;
    const char* value;
    int64_t ttl;
  };
  const Case cases[] = {
      {"str", "STRING", R"("text")", 90'000'000'000},
      {"list", "LIST", R"(["a","b"])", -1},
      {"set", "SET", R"(["m"])", -1},
      {"zset", "ZSET", R"(["first","second"])", -1},
      {"hash", "HASH", R"({"f":"v"})", -1},
      {"stream", "STREAM", "null", -1},
  };
  for (const Case& c : cases) {
    auto v = keys_->GetKeyValue({}, "plain", c.key);
    ASSERT_TRUE(v) << c.key << ": " << v.error().Text();
    EXPECT_EQ(*v->type, c.type) << c.key;
    EXPECT_EQ(json::Serialize(*v->value), c.value) << c.key;
    EXPECT_EQ(*v->ttl, c.ttl) << c.key;
  }
  auto missing = keys_->GetKeyValue({}, "plain", "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(kErrKeyNotFound));
}

// A value with bytes that are not UTF-8 is marked so, with its size, whatever holds them.
TEST_F(KeysTest, AValueThatIsNotUtf8IsMarkedWithItsSize) {
  const std::string bad = std::string("\xff\xfe", 2) + std::string(1, '\0') + "a";
  Cmd({"SET", "bin_str", bad});
  Cmd({"SET", "text_str", "z\xC3\xBCrich"});
  Cmd({"RPUSH", "bin_list", "ok", bad});
  Cmd({"HSET", "bin_field", bad, "v"});
  Cmd({"HSET", "text_hash", "f", "v"});
  struct Case {
    const char* key;
    bool binary;
    int64_t bytes;
  };
  for (const Case& c :
       {Case{"bin_str", true, 4}, Case{"text_str", false, 7}, Case{"bin_list", true, 6},
        Case{"bin_field", true, 5}, Case{"text_hash", false, 2}}) {
    auto v = keys_->GetKeyValue({}, "plain", c.key);
    ASSERT_TRUE(v) << c.key << ": " << v.error().Text();
    EXPECT_EQ(v->binary.value_or(false), c.binary) << c.key;
    EXPECT_EQ(v->byte_size.value_or(-1), c.bytes) << c.key;
  }
}

TEST_F(KeysTest, OverwritingKeepsTheKeysTypeAndTimeToLive) {
  Cmd({"SET", "s", "old"});
  Cmd({"EXPIRE", "s", "100"});
  Cmd({"RPUSH", "l", "a", "b"});
  Cmd({"EXPIRE", "l", "100"});
  ASSERT_TRUE(keys_->UpdateKeyValue({}, "plain", "s", "STRING", "new"));
  EXPECT_EQ(Cmd({"GET", "s"}).str, "new");
  EXPECT_GT(Cmd({"TTL", "s"}).integer, 0);
  // A list stays a list, with its time to live.
  ASSERT_TRUE(keys_->UpdateKeyValue({}, "plain", "l", "LIST", "only"));
  EXPECT_EQ(Cmd({"TYPE", "l"}).str, "list");
  EXPECT_EQ(List("l"), V{"only"});
  EXPECT_GT(Cmd({"TTL", "l"}).integer, 0);
  struct Refusal {
    const char* key;
    const char* type;
    const char* message;
  };
  const Refusal refused[] = {
      {"l", "STRING", "Key \"l\" holds a LIST value, not STRING."},
      {"s", "LIST", "Key \"s\" holds a STRING value, not LIST."},
      {"s", "HASH", "Data type \"HASH\" not supported yet."},
      {"missing", "STRING", "Key \"missing\" does not exists yet."},
  };
  for (const Refusal& r : refused) {
    auto st = keys_->UpdateKeyValue({}, "plain", r.key, r.type, "x");
    ASSERT_FALSE(st) << r.key;
    EXPECT_EQ(st.error().Text(), r.message);
  }
  EXPECT_EQ(List("l"), V{"only"});
  EXPECT_EQ(Cmd({"GET", "s"}).str, "new");
}

TEST_F(KeysTest, AddAndDeleteKeys) {
  ASSERT_TRUE(keys_->AddKey({}, "plain", "k", std::string("PT1M"), std::string("v")));
  EXPECT_EQ(Cmd({"TTL", "k"}).integer, 60);
  ASSERT_TRUE(keys_->AddKey({}, "plain", "empty", std::nullopt, std::nullopt));
  EXPECT_EQ(Cmd({"GET", "empty"}).str, "");
  EXPECT_EQ(Cmd({"TTL", "empty"}).integer, -1);
  auto again = keys_->AddKey({}, "plain", "k", std::nullopt, std::nullopt);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text(), "key k already exists");
  auto bad = keys_->AddKey({}, "plain", "k2", std::string("1m"), std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text().rfind("error while parsing redis key expiration: ", 0), 0u);
  EXPECT_TRUE(keys_->DeleteKey({}, "plain", "k"));
  EXPECT_EQ(Cmd({"EXISTS", "k"}).integer, 0);
  EXPECT_TRUE(keys_->DeleteKey({}, "plain", "missing").error().Is(kErrKeyNotFound));
  auto unknown = keys_->DeleteKey({}, "nope", "k");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Text(), "redis broker not found: nope");
}

TEST_F(KeysTest, AnExpiryFollowsTheWriteAndIsNeverNonPositive) {
  // A new key gets its expiry: it is set after the first value, in the same transaction.
  ASSERT_TRUE(values_->AddListValue({}, "plain", "l", "a", std::string("60s")));
  EXPECT_EQ(List("l"), V{"a"});
  EXPECT_GT(Cmd({"TTL", "l"}).integer, 50);
  ASSERT_TRUE(values_->AddSetValue({}, "plain", "s", "m", std::string("500ms")));
  EXPECT_EQ(Cmd({"TTL", "s"}).integer, 1);
  ASSERT_TRUE(values_->AddMapValue({}, "plain", "h", "f", "v", std::string("90s")));
  EXPECT_EQ(Cmd({"HGET", "h", "f"}).str, "v");
  EXPECT_GT(Cmd({"TTL", "h"}).integer, 80);
  // Zero, a negative expiry and an unreadable one are refused; the key's data stays.
  for (const char* e : {"0s", "0", "-5s", "soon"}) {
    auto st = values_->AddListValue({}, "plain", "l", "b", std::string(e));
    EXPECT_FALSE(st) << e;
  }
  EXPECT_EQ(List("l"), V{"a"});
  // A write that fails (wrong type) sets no expiry either.
  Cmd({"SET", "str", "x"});
  EXPECT_FALSE(values_->AddListValue({}, "plain", "str", "b", std::string("60s")));
  EXPECT_EQ(Cmd({"TTL", "str"}).integer, -1);
}

TEST_F(KeysTest, ListDequeMapAndSetEdits) {
  auto reset = [&] {
    Cmd({"DEL", "l"});
    Cmd({"RPUSH", "l", "a", "b", "a"});
  };
  struct Delete {
    std::optional<std::string> value;
    std::optional<int64_t> index;
    V left;
  };
  const Delete deletes[] = {
      {"a", std::nullopt, {"b"}},
      {std::nullopt, 1, {"a", "a"}},
      {std::nullopt, -1, {"a", "b"}},
      {std::nullopt, std::nullopt, {"a", "b", "a"}},
  };
  for (const Delete& d : deletes) {
    reset();
    ASSERT_TRUE(values_->DeleteListValue({}, "plain", "l", d.value, d.index));
    EXPECT_EQ(List("l"), d.left);
  }
  reset();
  auto out_of_range = values_->DeleteListValue({}, "plain", "l", std::nullopt, 5);
  ASSERT_FALSE(out_of_range);
  EXPECT_NE(out_of_range.error().Text().find("index out of range"), std::string::npos);
  EXPECT_EQ(List("l"), (V{"a", "b", "a"}));

  ASSERT_TRUE(values_->AddDequeValue({}, "plain", "l", "LPUSH", "head", std::nullopt));
  ASSERT_TRUE(values_->AddDequeValue({}, "plain", "l", "RPUSH", "tail", std::nullopt));
  EXPECT_EQ(List("l"), (V{"head", "a", "b", "a", "tail"}));
  // Another command is refused, and its expiry is not applied.
  auto other = values_->AddDequeValue({}, "plain", "l", "LSET", "x", std::string("1s"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Text(), "Command \"LSET\" is not LPUSH or RPUSH.");
  EXPECT_EQ(Cmd({"TTL", "l"}).integer, -1);
  ASSERT_TRUE(values_->DeleteDequeValue({}, "plain", "l", std::string("a")));
  EXPECT_EQ(List("l"), (V{"head", "b", "tail"}));

  Cmd({"HSET", "h", "f", "x"});
  ASSERT_TRUE(values_->DeleteMapValue({}, "plain", "h", "f", std::string("y")));
  EXPECT_EQ(Cmd({"HEXISTS", "h", "f"}).integer, 1);
  Cmd({"SCRIPT", "FLUSH"});  // the script is sent by its text when the server lacks it
  ASSERT_TRUE(values_->DeleteMapValue({}, "plain", "h", "f", std::string("x")));
  EXPECT_EQ(Cmd({"HEXISTS", "h", "f"}).integer, 0);
  Cmd({"HSET", "h", "g", "any"});
  ASSERT_TRUE(values_->DeleteMapValue({}, "plain", "h", "g", std::nullopt));
  EXPECT_EQ(Cmd({"EXISTS", "h"}).integer, 0);

  Cmd({"SADD", "s", "0", "a", "b"});
  ASSERT_TRUE(values_->DeleteSetValue({}, "plain", "s", std::string("b")));
  EXPECT_EQ(Cmd({"SCARD", "s"}).integer, 2);
  EXPECT_EQ(kMapDeleteScript.size(), 142u);
}

}  // namespace
}  // namespace vorn::redis::testing
