// Start-up in this process over a new data folder: its first answer comes without any HTTP client
// having been made (libcurl is set up by the first call that needs it) and without OpenSSL's
// random generator (which sets up the whole library; the new master key comes from the kernel),
// and it shuts down cleanly.
#include "cmd/vorn/run.hpp"

#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/rand.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "tests/support/process.hpp"

namespace {

std::atomic<int> curl_setups{0};
std::atomic<int> openssl_draws{0};

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Counted, then passed on to libcurl: the program's own calls reach these first.
extern "C" CURLcode curl_global_init(long flags) {
  ++curl_setups;
  static const auto next = Next<CURLcode (*)(long)>("curl_global_init");
  return next(flags);
}
extern "C" CURL* curl_easy_init() {
  ++curl_setups;
  static const auto next = Next<CURL* (*)()>("curl_easy_init");
  return next();
}
extern "C" CURLM* curl_multi_init() {
  ++curl_setups;
  static const auto next = Next<CURLM* (*)()>("curl_multi_init");
  return next();
}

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
  EXPECT_EQ(curl_setups.load(), 0) << "an HTTP client was made before anything needed one";
  EXPECT_EQ(openssl_draws.load(), 0) << "OpenSSL was set up before anything needed it";

  svc.Stop();
  run.join();
  EXPECT_TRUE(ran) << ran.error().Text();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorn::cmd
