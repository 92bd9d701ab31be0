#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/core/service/rest/http_exchange.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::core::rest {
namespace {

uint16_t FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

// nginx on free loopback ports: TLS with a certificate of a test authority made for this run,
// and a forward proxy for plain HTTP.
class NginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v nginx >/dev/null && command -v openssl >/dev/null") != 0) {
      GTEST_SKIP() << "nginx and openssl are needed";
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-tls-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::string d = dir_.string();
    std::string make =
        "cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=vorn-test-ca "
        "-keyout ca.key -out ca.pem"
        " && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout key.pem -out req.csr"
        " && printf 'subjectAltName=IP:127.0.0.1' > ext.cnf"
        " && openssl x509 -req -in req.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 "
        "-extfile ext.cnf -out cert.pem) >/dev/null 2>&1";
    ASSERT_EQ(std::system(("(" + make).c_str()), 0);
    port_ = FreePort();
    proxy_port_ = FreePort();
    std::ofstream(d + "/nginx.conf")
        << "daemon on; pid " << d << "/nginx.pid; error_log " << d << "/error.log;\n"
        << "events {}\nhttp { access_log off; client_body_temp_path " << d << "; proxy_temp_path "
        << d << "; fastcgi_temp_path " << d << "; uwsgi_temp_path " << d << "; scgi_temp_path " << d
        << ";\n server { listen 127.0.0.1:" << port_ << " ssl; ssl_certificate " << d
        << "/cert.pem; ssl_certificate_key " << d
        << "/key.pem;\n location / { return 200 'tls ok'; } }\n"
        // A forward proxy for plain HTTP: it marks what it passes on.
        << " server { listen 127.0.0.1:" << proxy_port_
        << "; location / { proxy_set_header X-Via-Proxy yes; "
        << "proxy_pass http://$http_host$request_uri; } } }\n";
    ASSERT_EQ(std::system(("nginx -e " + d + "/error.log -p " + d + " -c " + d +
                           "/nginx.conf >/dev/null 2>&1")
                              .c_str()),
              0);
    started_ = true;
  }
  void TearDown() override {
    if (started_) {
      std::ifstream pid(dir_ / "nginx.pid");
      pid_t p = 0;
      if (pid >> p && p > 0) kill(p, SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  uint16_t port_ = 0;
  uint16_t proxy_port_ = 0;
  bool started_ = false;
};

TEST_F(NginxTest, CertificatesAreCheckedAgainstTheTrustedAuthorities) {
  PreparedRequest req;
  req.method = "GET";
  req.url = "https://127.0.0.1:" + std::to_string(port_) + "/";
  // The system's store does not know the test authority.
  auto refused = Exchange(CallContext(), req);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Text().find("certificate"), std::string::npos)
      << refused.error().Text();

  req.ca_file = (dir_ / "ca.pem").string();
  auto got = Exchange(CallContext(), req);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "tls ok");
  EXPECT_EQ(got->remote_address, "127.0.0.1:" + std::to_string(port_));
}

TEST_F(NginxTest, ProxiesComeFromTheEnvironment) {
  http::App app;
  app.GET("/seen", [](http::Context& c) {
    return c.String(200, "via=" + c.Req().headers.Get("X-Via-Proxy"));
  });
  http::ServerOptions o;
  o.port = "0";
  http::Server origin(app, o);
  ASSERT_TRUE(origin.Listen());
  origin.Start();
  PreparedRequest req;
  req.method = "GET";
  req.url = "http://127.0.0.1:" + std::to_string(origin.Port()) + "/seen";
  for (const char* v : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
  EXPECT_EQ(Exchange(CallContext(), req)->body, "via=");
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(proxy_port_)).c_str(), 1);
  auto proxied = Exchange(CallContext(), req);
  unsetenv("http_proxy");
  ASSERT_TRUE(proxied) << proxied.error().Text();
  EXPECT_EQ(proxied->body, "via=yes");
  (void)origin.Shutdown(std::chrono::seconds(5));
}

}  // namespace
}  // namespace vorn::core::rest
