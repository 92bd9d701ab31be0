// The HTTP frame that handlers see: requests, responses, the request context, handlers, middleware
// and the router. Nothing here includes Beast or Asio; the server that speaks the protocol lives in
// server.cpp.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::http {

// Header names compare without regard to letter case.
struct CaseLess {
  bool operator()(std::string_view a, std::string_view b) const;
};

class Headers {
 public:
  // The first value of `name`, or "".
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  void Set(std::string_view name, std::string value);  // replaces every value
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);
  const std::multimap<std::string, std::string, CaseLess>& All() const { return map_; }

 private:
  std::multimap<std::string, std::string, CaseLess> map_;
};

// Query parameters in the order they were written; values percent-decoded.
class QueryValues {
 public:
  static QueryValues Parse(std::string_view raw);
  // The first value of `name`, or nothing when absent.
  std::optional<std::string> Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& All() const { return items_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// Percent-decoding of a path segment ("+" stays "+") or of a query component ("+" is a blank).
Result<std::string> PathUnescape(std::string_view s);
Result<std::string> QueryUnescape(std::string_view s);

struct Request {
  std::string method;  // "GET", ...
  std::string target;  // as sent: path and query
  std::string path;    // raw path, without the query
  std::string raw_query;
  std::string host;    // the Host header
  std::string remote_addr;  // "ip:port" of the peer
  Headers headers;
  std::string body;
  int version = 11;  // 10 or 11
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  bool committed = false;  // a status has been written; nothing more may be answered
};

// An error that carries an HTTP status and a message value. The error handler answers its message;
// the status it carries is never used for the answer.
Error HttpError(int status, std::string message);
inline bool IsHttpError(const Error& e) { return e.FindCode() >= 100 && e.FindCode() <= 599; }

class UpgradedConnection;  // defined in upgrade.hpp, for the WebSocket endpoint

class Context {
 public:
  Context(Request req, std::string route_path = {});

  Request& Req() { return req_; }
  const Request& Req() const { return req_; }
  Response& Resp() { return resp_; }
  const Response& Resp() const { return resp_; }

  // The path parameter of the matched route (decoded), or "".
  std::string Param(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& Params() const { return params_; }
  void SetParams(std::vector<std::pair<std::string, std::string>> p) { params_ = std::move(p); }
  // The route pattern that matched ("/core/topics/:name"), "" when none did.
  const std::string& RoutePath() const { return route_path_; }
  void SetRoutePath(std::string p) { route_path_ = std::move(p); }

  const QueryValues& Query() const;
  std::optional<std::string> QueryParam(std::string_view name) const { return Query().Get(name); }

  // Request values set by middleware ("userId").
  void Set(std::string key, std::string value) { values_[std::move(key)] = std::move(value); }
  std::optional<std::string> Get(std::string_view key) const;

  // Answers. JSON: content type "application/json", the text and a newline; indented by two
  // blanks when the query holds "pretty". The text must be a JSON document.
  Status JSON(int status, std::string_view json_text);
  // The same answer, the text moved into it rather than copied (an answer of many records).
  Status TakeJSON(int status, std::string json_text);
  Status String(int status, std::string_view text);  // text/plain; charset=UTF-8
  Status Blob(int status, std::string_view content_type, std::string_view data);
  Status NoContent(int status);
  // Writes the status with whatever headers are set, no body.
  Status WriteHeader(int status);
  bool Committed() const { return resp_.committed; }

  // Takes the connection over once the handler returns (WebSocket upgrade). The frame writes no
  // answer of its own then.
  using UpgradeFn = std::function<void(std::unique_ptr<UpgradedConnection>)>;
  void Upgrade(UpgradeFn fn) { upgrade_ = std::move(fn); resp_.committed = true; }
  UpgradeFn& PendingUpgrade() { return upgrade_; }

  std::chrono::steady_clock::time_point StartTime() const { return start_; }

  // Fires when the client hangs up or the request's deadline passes; handlers and the calls they
  // make observe it. A context the server did not make carries a token that never fires.
  const std::stop_token& StopToken() const { return stop_; }
  void SetStopToken(std::stop_token t) { stop_ = std::move(t); }

 private:
  Request req_;
  Response resp_;
  std::string route_path_;
  std::vector<std::pair<std::string, std::string>> params_;
  std::map<std::string, std::string, std::less<>> values_;
  mutable std::optional<QueryValues> query_;
  UpgradeFn upgrade_;
  std::chrono::steady_clock::time_point start_;
  std::stop_token stop_;
};

using HandlerFunc = std::function<Status(Context&)>;
using MiddlewareFunc = std::function<HandlerFunc(HandlerFunc next)>;
using ErrorHandler = std::function<void(const Error&, Context&)>;

// Indents a compact JSON text by two blanks per level. A text whose indented form would take more
// than IndentLimit(its size) bytes, its own size and the larger of 16 MiB and twice its size, is
// given back as it is.
inline constexpr size_t kMaxIndentGrowth = size_t{16} << 20;
size_t IndentLimit(size_t compact);
std::string IndentJSON(std::string_view compact);

// The '/'-separated segments of a path or route pattern, one leading '/' dropped; empty segments
// stay ("/a//b/" gives "a", "", "b", "").
std::vector<std::string_view> SplitPath(std::string_view path);

// Method-and-path routing. Patterns: literal segments, ":name" parameters (one segment) and a
// trailing "*" that takes the rest of the path. Literal segments win over parameters, parameters
// over "*". A route added later with the same method and pattern replaces the earlier one.
class Router {
 public:
  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  void Add(std::string_view method, std::string_view pattern, HandlerFunc handler);

  struct Match {
    HandlerFunc handler;        // empty when nothing matched
    std::string pattern;
    std::vector<std::pair<std::string, std::string>> params;
    bool method_not_allowed = false;  // the path exists for another method
  };
  Match Find(std::string_view method, std::string_view path) const;
  size_t Size() const;

 private:
  struct Node;
  std::unique_ptr<Node> root_;
  size_t size_ = 0;
};

// The application: a router, the middleware chain (outermost first) and the error handler.
class App {
 public:
  App();
  Router& Routes() { return router_; }

  void Use(MiddlewareFunc mw) { middleware_.push_back(std::move(mw)); }
  void SetErrorHandler(ErrorHandler h) { error_handler_ = std::move(h); }
  const ErrorHandler& GetErrorHandler() const { return error_handler_; }

  void Add(std::string_view method, std::string_view pattern, HandlerFunc h) {
    router_.Add(method, pattern, std::move(h));
  }
  void GET(std::string_view p, HandlerFunc h) { Add("GET", p, std::move(h)); }
  void POST(std::string_view p, HandlerFunc h) { Add("POST", p, std::move(h)); }
  void PUT(std::string_view p, HandlerFunc h) { Add("PUT", p, std::move(h)); }
  void PATCH(std::string_view p, HandlerFunc h) { Add("PATCH", p, std::move(h)); }
  void DELETE(std::string_view p, HandlerFunc h) { Add("DELETE", p, std::move(h)); }

  // A route group: a prefix for every route added through it.
  class Group {
   public:
    Group(App& app, std::string prefix) : app_(app), prefix_(std::move(prefix)) {}
    void Add(std::string_view method, std::string_view pattern, HandlerFunc h) {
      app_.Add(method, prefix_ + std::string(pattern), std::move(h));
    }
    void GET(std::string_view p, HandlerFunc h) { Add("GET", p, std::move(h)); }
    void POST(std::string_view p, HandlerFunc h) { Add("POST", p, std::move(h)); }
    void PUT(std::string_view p, HandlerFunc h) { Add("PUT", p, std::move(h)); }
    void PATCH(std::string_view p, HandlerFunc h) { Add("PATCH", p, std::move(h)); }
    void DELETE(std::string_view p, HandlerFunc h) { Add("DELETE", p, std::move(h)); }
    Group Sub(std::string_view prefix) { return Group(app_, prefix_ + std::string(prefix)); }

   private:
    App& app_;
    std::string prefix_;
  };
  Group MakeGroup(std::string prefix) { return Group(*this, std::move(prefix)); }

  // Routes the request and runs it through the middleware chain; an error that comes out of the
  // chain goes to the error handler. Afterwards the response in `ctx` is what to send.
  void Serve(Context& ctx) const;

 private:
  Router router_;
  std::vector<MiddlewareFunc> middleware_;
  ErrorHandler error_handler_;
};

// The frame's error handler: status 400 and {"message": text} for every error, the message value
// of an HTTP error unchanged; nothing when the answer has been committed.
void DefaultErrorHandler(const Error& err, Context& ctx);

// One per core of the machine.
int DefaultIoThreads();

// Limits of the server.
struct ServerOptions {
  std::string host = "127.0.0.1";
  std::string port = "21820";
  std::chrono::milliseconds read_timeout{15000};   // the request: header and body
  std::chrono::milliseconds write_timeout{15000};  // writing the answer
  std::chrono::milliseconds idle_timeout{60000};   // between requests on a kept-alive connection
  size_t header_limit = 1 << 20;     // the request header, each chunk header and the trailer
  uint64_t body_limit = 64ull << 20;
  // Paths whose bodies have a limit of their own instead of `body_limit` (exact paths, any method).
  std::map<std::string, uint64_t, std::less<>> path_body_limits;
  // A body that is JSON text (it begins with "{" or "[") holds at most this many values and bytes.
  size_t json_value_limit = 200000;
  size_t json_byte_limit = 16u << 20;
  // The bodies of all requests being read or handled together; a request past it is refused 413.
  uint64_t in_flight_body_limit = 256ull << 20;
  // A request's stop token fires when its handler has run this long.
  std::chrono::milliseconds handler_deadline{120000};
  int io_threads = DefaultIoThreads();
  int worker_threads = 32;  // handlers run here, never on an I/O thread
  // Handlers that wait on other servers (broker clients, outbound HTTP, the user's databases)
  // run on a bounded pool of their own, so that however long they wait they never hold a
  // worker that requests served from the backend's own data need. With `local_prefixes` empty
  // every handler runs on the worker pool.
  int outbound_threads = 64;
  // Paths served from the backend's own data, on the worker pool: a prefix covers its path and
  // the paths below it ("/core/templates" covers "/core/templates/7"). `outbound_prefixes`
  // carves paths out of them again. Every other request runs on the outbound pool.
  std::vector<std::string> local_prefixes;
  std::vector<std::string> outbound_prefixes;
  // GET and HEAD requests for these paths are cheap: they are served on the I/O thread that read
  // them, so they never wait behind slow handlers and never cross threads.
  std::set<std::string, std::less<>> inline_paths;
};

class Server {
 public:
  Server(const App& app, ServerOptions opts);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens; fails with the system's message ("bind: Address already in use").
  Status Listen();
  // The port actually bound (useful with port "0").
  uint16_t Port() const;
  // Starts serving on the I/O and worker threads; returns at once.
  void Start();
  // Stops accepting, closes idle connections and waits for requests in flight, at most `limit`.
  // Fails with "context deadline exceeded" when they did not finish in time. Threads are joined
  // in either case.
  Status Shutdown(std::chrono::milliseconds limit);
  // Called during Shutdown, after accepting stops (the WebSocket endpoint closes its sessions).
  void OnShutdown(std::function<void()> fn);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::http
