#include <gtest/gtest.h>

#include "internal/core/brokers/etcd/service/watcher_service.hpp"

namespace vorn::etcd {
namespace {

// The stored form of a watcher: every member written, in this order, an unknown revision as
// null; and the record read back as it was.
TEST(EtcdWatcherRecordTest, WrittenWholeInOrderAndReadBack) {
  struct Case {
    const char* what;
    EtcdWatcher w;
    const char* json;
  } cases[] = {
      {"empty reactions, no revision",
       {"k", false, std::nullopt, "", {}},
       R"({"KeyName":"k","Prefix":false,"LastRevision":null,"UserLogin":"","EventReactions":{}})"},
      {"all set",
       {"app/\"x\"", true, 42, "ann", {{"DELETE", {}}, {"PUT", {"notify", "log"}}}},
       R"({"KeyName":"app/\"x\"","Prefix":true,"LastRevision":42,"UserLogin":"ann",)"
       R"("EventReactions":{"DELETE":[],"PUT":["notify","log"]}})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WatcherRecordJson(c.w), c.json) << c.what;
    EtcdWatcher back = ReadWatcherRecord(c.json);
    EXPECT_EQ(back.key_name, c.w.key_name) << c.what;
    EXPECT_EQ(back.prefix, c.w.prefix) << c.what;
    EXPECT_EQ(back.last_revision, c.w.last_revision) << c.what;
    EXPECT_EQ(back.user_login, c.w.user_login) << c.what;
    EXPECT_EQ(back.event_reactions, c.w.event_reactions) << c.what;
  }
}

}  // namespace
}  // namespace vorn::etcd
