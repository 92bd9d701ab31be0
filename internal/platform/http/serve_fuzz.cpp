// The bytes a client sends on one connection, through the whole server: Beast's parser in the
// server's read loop, the session, the middleware chain and the router. The connection's sending
// side is closed after the input, and the answers are read until the server closes it. Every
// answer is a well-formed HTTP/1.x status line below 500, and the server goes on accepting.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/http/middleware.hpp"
#include "internal/platform/json/json_text.hpp"

namespace {

using namespace vorn::http;

struct Backend {
  App app;
  std::unique_ptr<Server> server;
  Backend() {
    LineWriter discard = [](std::string_view) {};
    app.Use(RequestLogger(discard, app.GetErrorHandler()));
    app.Use(HostCheck());
    app.Use(Recovery(discard, app.GetErrorHandler()));
    app.Use(Cors({"vorn://localhost", "http://localhost:21820", "http://127.0.0.1:21820"}));
    app.GET("/health", [](Context& c) { return c.String(200, "OK"); });
    app.GET("/core/items/:name", [](Context& c) {
      std::string body = "{\"name\":" + vorn::json::Quoted(c.Param("name")) + ",\"q\":[";
      for (const auto& v : c.Query().Values("q")) body += vorn::json::Quoted(v) + ",";
      if (body.back() == ',') body.pop_back();
      body += "]}";
      return c.JSON(200, body);
    });
    app.POST("/core/items/:name", [](Context& c) {
      return c.JSON(201, "{\"body\":" + vorn::json::Quoted(c.Req().body) + "}");
    });
    app.GET("/core/fail/*", [](Context& c) -> vorn::Status {
      return vorn::Fail(HttpError(404, "no " + c.Param("*")));
    });
    app.GET("/core/panic", [](Context&) -> vorn::Status { throw std::runtime_error("boom"); });
    app.Use(UserId(nullptr, {"/health"}));
    ServerOptions o;
    o.host = "127.0.0.1";
    o.port = "0";
    o.header_limit = 16 * 1024;
    o.body_limit = 64 * 1024;
    o.json_value_limit = 1000;
    o.read_timeout = std::chrono::milliseconds(2000);
    o.io_threads = 2;
    o.worker_threads = 2;
    o.inline_paths = {"/health"};
    server = std::make_unique<Server>(app, o);
    if (!server->Listen()) std::abort();
    server->Start();
  }
};

int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Backend backend;
  int fd = Connect(backend.server->Port());
  FUZZ_CHECK(fd >= 0);
  size_t off = 0;
  while (off < size) {
    ssize_t n = ::send(fd, data + off, size - off, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server refused and closed early
    off += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  std::string out;
  char buf[16384];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  bool timed_out = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  close(fd);
  FUZZ_CHECK(!timed_out);  // the server ends the connection once the input has ended
  if (!out.empty()) {
    FUZZ_CHECK(out.size() >= 12 && out.compare(0, 7, "HTTP/1.") == 0);
    int status = std::atoi(out.substr(9, 3).c_str());
    FUZZ_CHECK(status >= 200 && status <= 499);
  }
  return 0;
}
