// Start-up in this process over a new data folder: its first answer comes without libcurl and libpq
// having been loaded (the first HTTP request and the first PostgreSQL database open them) and
// without OpenSSL's random generator (which sets up the whole library; the new master key comes
// from the kernel), and it shuts down cleanly.
#include "cmd/vorn/run.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "internal/platform/base/shared_library.hpp"
#include "internal/platform/httpclient/client.hpp"
#include "internal/platform/userdb/userdb.hpp"
#include "tests/support/process.hpp"

namespace {

std::atomic<int> openssl_draws{0};

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Counted, then passed on to OpenSSL: the program's own calls reach this first.
extern "C" int RAND_bytes(unsigned char* buf, int num) {
  ++openssl_draws;
  static const auto next = Next<int (*)(unsigned char*, int)>("RAND_bytes");
  return next(buf, num);
}

namespace vorn::cmd {
namespace {

using namespace std::chrono_literals;

TEST(RunTest, TheFirstAnswerNeedsNoHttpClientNorOpenSsl) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("vorn-run-test-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  setenv("SERVER.PORT", "0", 1);
  RunOptions opts;
  opts.config_dir = dir.string();
  opts.db_path = (dir / "vorn.db").string();
  opts.workflow_db_path = (dir / "workflow.db").string();
  opts.log_level = "error";
  std::promise<uint16_t> listening;
  opts.on_listening = [&](uint16_t port) { listening.set_value(port); };

  ServiceContext svc;
  Status ran;
  auto listened = listening.get_future();
  std::thread run([&] {
    ran = cmd::Run(svc, opts);
    if (!ran) listening.set_value(0);  // a failed start-up never listens
  });
  const uint16_t port = listened.get();
  if (port == 0) {
    run.join();
    FAIL() << ran.error().Text();
  }
  auto health = testing::HttpRequest(port, "GET", "/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200) << health->body;
  EXPECT_EQ(openssl_draws.load(), 0) << "OpenSSL was set up before anything needed it";
  // The libraries of the peers the first answer does not talk to, each opened by its first use.
  struct Lazy {
    const char* soname;
    std::function<Status()> first_use;
  };
  const Lazy lazy[] = {
      {"libcurl.so.4",
       []() -> Status {
         VORN_ASSIGN_OR_RETURN(auto parts, httpclient::SplitURL("http://example.test:8080/a"));
         if (parts.port != "8080") return Fail("port " + parts.port);
         return {};
       }},
      {"libpq.so.5",
       []() -> Status {
         // Opened without connecting: nothing listens there.
         VORN_TRY(userdb::Database::Open(userdb::Driver::kPostgres,
                                         "host=127.0.0.1 port=1 dbname=none"));
         return {};
       }},
  };
  for (const Lazy& l : lazy) {
    SCOPED_TRACE(l.soname);
    EXPECT_FALSE(SharedLibraryLoaded(l.soname)) << "loaded before anything needed it";
    auto used = l.first_use();
    EXPECT_TRUE(used) << used.error().Text();
    EXPECT_TRUE(SharedLibraryLoaded(l.soname));
  }

  svc.Stop();
  run.join();
  EXPECT_TRUE(ran) << ran.error().Text();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorn::cmd
