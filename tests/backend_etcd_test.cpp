// The assembled backend with an etcd broker: a personal watcher notifies its owner over STOMP when
// a watched key changes, and goes on doing so after its watch stream was cut (the etcd server
// restarted). The test runs an etcd server of its own so that it may restart it.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "tests/support/process.hpp"
#include "tests/support/stomp_client.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

struct Etcd {
  std::string dir = TempDir();
  uint16_t port = FreePort();
  uint16_t peer = FreePort();
  Process proc;

  bool Start() {
    const std::string client = "http://127.0.0.1:" + std::to_string(port);
    const std::string peers = "http://127.0.0.1:" + std::to_string(peer);
    proc = Process::Start(
        {"/usr/bin/etcd", "--name", "default", "--data-dir", dir + "/data", "--listen-client-urls",
         client, "--advertise-client-urls", client, "--listen-peer-urls", peers,
         "--initial-advertise-peer-urls", peers, "--initial-cluster", "default=" + peers},
        dir);
    for (int i = 0; i < 100; ++i) {
      auto a = HttpRequest(port, "POST", "/v3/maintenance/status", "{}");
      if (a && a->status == 200) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  void Stop() {
    proc.Signal(SIGTERM);
    (void)proc.Wait(10s);
  }
  ~Etcd() { Stop(); }
};

// The next MESSAGE frame whose body holds `text`, within `limit`.
bool Receives(StompClient& c, const std::string& text, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    auto f = c.Next(1s);
    if (f && f->command == "MESSAGE" && f->body.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(BackendEtcdTest, AWatcherNotifiesItsOwnerOverStompAcrossACutStream) {
  Etcd etcd;
  ASSERT_TRUE(etcd.Start()) << etcd.proc.Err();
  std::string dir = TempDir();
  uint16_t port = FreePort();
  auto p = Process::Start({VORN_BINARY}, dir, {{"SERVER.PORT", std::to_string(port)}});
  ASSERT_TRUE(WaitHealthy(port, 10s)) << p.Err();
  auto call = [&](const std::string& method, const std::string& target, const std::string& body) {
    auto a = HttpRequest(port, method, target, body, {"Content-Type: application/json"});
    return a ? *a : HttpAnswer{};
  };

  auto added = call("POST", "/core/brokers/management",
                    R"({"type":"ETCD","name":"e","host":"127.0.0.1:)" + std::to_string(etcd.port) +
                        R"(","timeout":"PT3S"})");
  ASSERT_EQ(added.status, 201) << added.body;
  EXPECT_NE(added.body.find(R"("verified":true)"), std::string::npos) << added.body;
  auto watcher = call("POST", "/core/etcd/watchers/e",
                      R"({"name":"apps","key":"app/","prefix":true,"actions":[)"
                      R"({"action":"PUT","event":"NOTIFICATION_CENTER"},)"
                      R"({"action":"DELETE","event":"NOTIFICATION_CENTER"}]})");
  ASSERT_EQ(watcher.status, 200) << watcher.body;

  StompClient stomp(port, {.user = "", .origin = "vorn://localhost", .protocols = {"v12.stomp"}});
  ASSERT_EQ(stomp.Open().status, 101);
  stomp.Send("CONNECT", {{"accept-version", "1.2"}});
  ASSERT_TRUE(stomp.Next());
  stomp.Send("SUBSCRIBE",
             {{"id", "0"}, {"destination", "/user/queue/notifications"}, {"receipt", "r"}});
  auto receipt = stomp.Next();
  ASSERT_TRUE(receipt);
  std::this_thread::sleep_for(300ms);  // the watch opens

  auto put = call("POST", "/core/etcd/keys/e", R"({"key":"app/one","value":"1"})");
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_TRUE(Receives(stomp, "app/one", 10s)) << p.Err();

  // The server goes away and comes back: the watch is opened again and still reports.
  etcd.Stop();
  // While it is away, the key list fails with its own request's error, not with the one of the
  // fallback that lists what a user's roles may read.
  auto away = call("GET", "/core/etcd/keys/e?page=1&limit=10", "");
  EXPECT_EQ(away.status, 400);
  EXPECT_NE(away.body.find("/v3/kv/range"), std::string::npos) << away.body;
  EXPECT_EQ(away.body.find("/v3/auth/"), std::string::npos) << away.body;
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(etcd.Start());
  put = call("POST", "/core/etcd/keys/e", R"({"key":"app/two","value":"2"})");
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_TRUE(Receives(stomp, "app/two", 20s)) << p.Err();

  // The listing hides the watcher's record; the watcher lists.
  auto keys = call("GET", "/core/etcd/keys/e?page=1&limit=10", "");
  EXPECT_EQ(keys.body.find("vorn/watchers/"), std::string::npos) << keys.body;
  auto listed = call("GET", "/core/etcd/watchers/e?page=1&limit=10", "");
  EXPECT_NE(listed.body.find(R"("name":"apps")"), std::string::npos) << listed.body;

  // Answers of the strict layer: errors as 400 {"message": ...}, an empty watcher page as [].
  auto unknown = call("GET", "/core/etcd/keys/nobody?page=1&limit=10", "");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, "{\"message\":\"broker not found: nobody\"}\n");
  auto missing = call("GET", "/core/etcd/watchers/e/nothing", "");
  EXPECT_EQ(missing.body, "{\"message\":\"etcd key watcher nothing does not exist\"}\n");
  auto far = call("GET", "/core/etcd/watchers/e?page=9&limit=10", "");
  EXPECT_EQ(far.body, "{\"items\":[],\"pageCount\":1}\n");
  // An empty page of roles or users answers "items": null beside the true page count.
  for (const char* target : {"/core/etcd/roles/e?page=9&limit=10",
                             "/core/etcd/users/e?page=9&perPage=10"}) {
    auto empty = call("GET", target, "");
    EXPECT_EQ(empty.status, 200) << target;
    EXPECT_EQ(empty.body.rfind("{\"items\":null,\"pageCount\":", 0), 0u)
        << target << ": " << empty.body;
  }
  auto kept = call("PUT", "/core/etcd/leases/e/12345/keeaplive", "");
  EXPECT_EQ(kept.status, 400);
  EXPECT_NE(kept.body.find("lease not found"), std::string::npos) << kept.body;

  p.Signal(SIGTERM);
  auto st = p.Wait(35s);
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, 0) << p.Err();
}

}  // namespace
}  // namespace vorn::testing
