// The HTTP/1.1 server: Asio accepts and does the socket I/O on a few threads, handlers run on a
// bounded worker pool so that a blocking handler never holds an I/O thread. Each I/O thread runs
// an event loop of its own and a connection stays on the one it was accepted onto: what one
// request sets off on its connection (the answer handed back by a worker, the cancelled timer and
// hang-up watch, the write) runs on that thread without waking any other.
#include <boost/asio.hpp>
#include <fmt/format.h>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "internal/platform/http/http.hpp"
#include "internal/platform/http/upgrade.hpp"
#include "internal/platform/json/json_reader.hpp"

namespace vorn::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

int DefaultIoThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

namespace {

class Session;

// Bytes read from the socket at a time.
constexpr size_t kReadChunk = 64 * 1024;

// The handler threads, started as requests need them up to a bound: an idle server holds none,
// and a burst of N slow requests starts N threads at most.
class WorkerPool {
 public:
  explicit WorkerPool(size_t max) : max_(std::max<size_t>(1, max)), work_(ioc_.get_executor()) {}
  ~WorkerPool() { Join(); }

  // Runs `work` on a pool thread, then hands its result to `then` on that thread. The thread
  // counts as free before `then` runs: what `then` sets off (an answer written, a next request of
  // its client) finds it free and starts no thread for it.
  template <class Work, class Then>
  void Post(Work&& work, Then&& then) {
    // Counted before it is queued, so that every task waiting has a thread that is free or new.
    size_t in_flight = pending_.fetch_add(1) + 1;
    asio::post(ioc_, [this, work = std::forward<Work>(work),
                      then = std::forward<Then>(then)]() mutable {
      struct Done {
        std::atomic<size_t>* n;
        ~Done() { Now(); }
        void Now() {
          if (n != nullptr) n->fetch_sub(1);
          n = nullptr;
        }
      } done{&pending_};
      auto result = work();
      done.Now();
      then(std::move(result));
    });
    if (in_flight > started_.load() && started_.load() < max_) Grow(in_flight);
  }

  // Runs what is queued to its end, then joins the threads.
  void Join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lk(mu_);
      if (joined_) return;
      joined_ = true;
      work_.reset();
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

 private:
  void Grow(size_t want) {
    std::lock_guard lk(mu_);
    if (joined_) return;
    while (threads_.size() < std::min(want, max_)) {
      threads_.emplace_back([this] {
        for (;;) {
          try {
            ioc_.run();
            return;
          } catch (...) {
          }
        }
      });
    }
    started_.store(threads_.size());
  }

  const size_t max_;
  asio::io_context ioc_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::atomic<size_t> pending_{0};
  std::atomic<size_t> started_{0};
  std::mutex mu_;  // the threads; taken when the pool grows, never per request
  std::vector<std::thread> threads_;
  bool joined_ = false;
};

}  // namespace

struct Server::Impl {
  Impl(const App& a, ServerOptions o)
      : app(a), opts(std::move(o)), loops(MakeLoops(opts.io_threads)), ioc(*loops.front()),
        acceptor(ioc), accept_pause(ioc),
        workers(static_cast<size_t>(opts.worker_threads)),
        outbound(static_cast<size_t>(std::max(opts.outbound_threads, 1))) {}

  // One event loop per I/O thread, each run by that thread alone.
  static std::vector<std::unique_ptr<asio::io_context>> MakeLoops(int io_threads) {
    std::vector<std::unique_ptr<asio::io_context>> out;
    for (int i = 0; i < std::max(1, io_threads); ++i) {
      out.push_back(std::make_unique<asio::io_context>(1));
    }
    return out;
  }

  // The loop of the next connection, in turn, over the loops in use.
  asio::io_context& NextLoop() { return *loops[next_loop.fetch_add(1) % loops_in_use]; }

  // The pool a request's handler runs on.
  WorkerPool& PoolFor(std::string_view path) {
    if (opts.local_prefixes.empty()) return workers;
    auto under = [path](const std::vector<std::string>& prefixes) {
      for (const std::string& p : prefixes) {
        if (path.size() >= p.size() && path.compare(0, p.size(), p) == 0 &&
            (path.size() == p.size() || path[p.size()] == '/' || p.ends_with("/"))) {
          return true;
        }
      }
      return false;
    };
    if (under(opts.outbound_prefixes) || !under(opts.local_prefixes)) return outbound;
    return workers;
  }

  // The body limit of a request for `path`.
  uint64_t BodyLimitFor(std::string_view path) const {
    auto it = opts.path_body_limits.find(path);
    return it == opts.path_body_limits.end() ? opts.body_limit : it->second;
  }

  const App& app;
  ServerOptions opts;
  std::vector<std::unique_ptr<asio::io_context>> loops;
  asio::io_context& ioc;  // the first loop: the acceptor's
  std::atomic<size_t> next_loop{0};
  // Set at start: a loop that serves connections holds descriptors of its own (its epoll, wake and
  // timer descriptors), so under a low descriptor limit fewer loops take connections.
  size_t loops_in_use = 1;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  tcp::acceptor acceptor;
  asio::steady_timer accept_pause;  // the back-off after a failed accept
  WorkerPool workers;
  WorkerPool outbound;  // handlers that wait on other servers
  std::vector<std::thread> io_threads;

  std::mutex mu;  // the sessions and the shutdown hooks; taken per connection, never per request
  std::condition_variable cv;
  std::set<std::shared_ptr<Session>> sessions;
  std::atomic<int> busy{0};  // requests being handled or answered
  std::atomic<uint64_t> in_flight_body{0};
  std::atomic<bool> stopping{false};
  bool started = false;
  bool joined = false;
  std::vector<std::function<void()>> on_shutdown;

  void Accept();
  void Join();
  void EndBusy() {
    if (busy.fetch_sub(1) == 1 && stopping.load()) {
      std::lock_guard lk(mu);
      cv.notify_all();
    }
  }
};

namespace {

enum class State { kIdle, kReading, kBusy };

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only "chunked" is a transfer coding this server reads; anything else ("chunked, identity",
// "xchunked", "gzip, chunked") is refused rather than read as some other framing.
bool AcceptableFraming(const bhttp::fields& f) {
  if (f.count(bhttp::field::host) > 1) return false;
  bool any = false;
  size_t codings = 0;
  auto [first, last] = f.equal_range(bhttp::field::transfer_encoding);
  for (auto it = first; it != last; ++it) {
    any = true;
    std::string_view v(it->value().data(), it->value().size());
    size_t pos = 0;
    while (pos <= v.size()) {
      size_t comma = v.find(',', pos);
      if (comma == std::string_view::npos) comma = v.size();
      std::string_view t = v.substr(pos, comma - pos);
      while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
      while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
      pos = comma + 1;
      if (t.empty()) continue;
      if (Lower(t) != "chunked") return false;
      ++codings;
    }
  }
  return !any || codings == 1;
}

// What a body that reads as JSON text (its first non-blank byte is "{" or "[") is refused for:
// more than `max_values` values or `max_bytes` bytes (413), or arrays and objects nested deeper
// than a document may be (400); nothing for another body. Values are counted by their separators
// and levels by their brackets outside strings, which bounds what any JSON reader builds from it.
struct JsonRefusal {
  bhttp::status status = bhttp::status::unknown;
  std::string message;
};
JsonRefusal RefuseJsonBody(std::string_view body, size_t max_values, size_t max_bytes) {
  size_t i = 0;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\r' || body[i] == '\n')) ++i;
  if (i == body.size() || (body[i] != '{' && body[i] != '[')) return {};
  if (body.size() > max_bytes) return {bhttp::status::payload_too_large};
  size_t values = 1;
  size_t depth = 0;
  bool in_string = false;
  for (; i < body.size(); ++i) {
    char c = body[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[': case '{':
        if (++depth > json::kMaxDocumentDepth) {
          return {bhttp::status::bad_request,
                  fmt::format("JSON nested deeper than {} levels", json::kMaxDocumentDepth)};
        }
        [[fallthrough]];
      case ',': case ':':
        if (++values > max_values) return {bhttp::status::payload_too_large};
        break;
      case ']': case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return {};
}

bool IsFormOrMultipart(std::string_view content_type) {
  std::string t = Lower(content_type.substr(0, content_type.find(';')));
  return t.starts_with("multipart/") || t.find("x-www-form-urlencoded") != std::string::npos;
}

// What a handler left to answer: its context, or a refusal the server answers itself.
struct Handled {
  std::shared_ptr<Context> ctx;
  bhttp::status refuse = bhttp::status::unknown;
  std::string refusal;  // the refusal's message, its status's reason when empty
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server::Impl& srv, tcp::socket socket)
      : srv_(srv), stream_(std::move(socket)), deadline_(stream_.get_executor()) {
    beast::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) {
      remote_ = ep.address().is_v6() ? "[" + ep.address().to_string() + "]" : ep.address().to_string();
      remote_ += ":" + std::to_string(ep.port());
    }
  }

  void Start() { ReadRequest(); }

  // Closes the connection unless a request is being handled or answered.
  void CloseIfIdle();

 private:
  // A completion handler that holds the session and closes it, alone, when anything escapes.
  template <class F>
  auto Guard(F f) {
    return [self = shared_from_this(), f = std::move(f)](auto&&... args) mutable {
      try {
        f(std::forward<decltype(args)>(args)...);
      } catch (...) {
        self->ReleaseBody();
        if (self->state_ == State::kBusy && !self->answered_) {
          self->answered_ = true;
          self->srv_.EndBusy();
        }
        self->Close();
      }
    };
  }

  void WaitForNext() {
    state_ = State::kIdle;
    if (buffer_.size() > 0) return ReadRequest();
    stream_.expires_after(srv_.opts.idle_timeout);
    auto space = buffer_.prepare(1024);
    stream_.async_read_some(space, Guard([this](beast::error_code ec, size_t n) {
      if (ec) return Close();
      buffer_.commit(n);
      ReadRequest();
    }));
  }

  void ReadRequest() {
    if (srv_.stopping.load()) return Close();
    state_ = State::kReading;
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(srv_.opts.header_limit));
    // The body's limit depends on the path: set once the header is whole.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    body_limit_ = srv_.opts.body_limit;
    header_checked_ = false;
    after_header_ = 0;
    stream_.expires_after(srv_.opts.read_timeout);
    Parse();
  }

  // Feeds what the buffer holds to the parser, then reads more until the request is whole. The
  // bytes waiting in the buffer never pass the header limit (plus one read), whatever part of the
  // message they belong to: header, chunk header with its extensions, or trailer.
  void Parse() {
    beast::error_code ec;
    try {
      while (buffer_.size() > 0) {
        size_t n = parser_->put(buffer_.data(), ec);
        buffer_.consume(n);
        if (header_checked_) after_header_ += n;
        if (ec == bhttp::error::need_more) {
          ec = {};
          break;
        }
        if (ec) return RefuseParse(ec);
        if (!header_checked_ && parser_->is_header_done()) {
          if (!AcceptableFraming(parser_->get())) return RefuseAndClose(bhttp::status::bad_request);
          header_checked_ = true;
          // The parser returns once the header is whole, before any of the body: the limit of
          // the request's own path applies from here on.
          std::string_view target(parser_->get().target().data(), parser_->get().target().size());
          body_limit_ = srv_.BodyLimitFor(target.substr(0, target.find('?')));
          auto length = parser_->content_length();
          if (length && *length > body_limit_) return RefuseBodyTooLarge();
          parser_->body_limit(body_limit_);
        }
        if (std::string refused = CountBody(); !refused.empty()) {
          return RefuseAndClose(bhttp::status::payload_too_large, std::move(refused));
        }
        if (parser_->is_done()) return OnRequest();
        if (n == 0) break;
      }
    } catch (const std::length_error&) {
      // A field name or value too long for the fields container, in the header or the trailer.
      return RefuseAndClose(bhttp::status::request_header_fields_too_large);
    }
    if (buffer_.size() >= srv_.opts.header_limit + kReadChunk) {
      if (parser_->is_header_done()) return RefuseBodyTooLarge();
      return RefuseAndClose(bhttp::status::request_header_fields_too_large);
    }
    stream_.async_read_some(buffer_.prepare(kReadChunk), Guard([this](beast::error_code ec, size_t n) {
      buffer_.commit(n);
      if (ec == asio::error::eof && n == 0) {
        if (!parser_->got_some() && buffer_.size() == 0) return Close();
        return RefuseAndClose(bhttp::status::bad_request);  // the request ended part-way
      }
      if (ec) return Close();
      Parse();
    }));
  }

  void RefuseParse(beast::error_code ec) {
    bhttp::status st = bhttp::status::bad_request;
    if (ec == bhttp::error::header_limit) st = bhttp::status::request_header_fields_too_large;
    if (ec == bhttp::error::body_limit) return RefuseBodyTooLarge();
    RefuseAndClose(st);
  }

  // Counts the body read so far against the bodies of all requests in flight, and the framing
  // after the header (chunk headers, extensions, trailer) against the body and header limits.
  // The refusal's text when either is passed, else "".
  // A body that would pass the bound is not added, and what it held goes back at once, so that
  // bodies read at the same moment on other threads never see it and are not refused for it.
  std::string CountBody() {
    uint64_t size = parser_->get().body().size();
    if (size > counted_) {
      const uint64_t more = size - counted_;
      uint64_t total = srv_.in_flight_body.load();
      do {
        if (total + more > srv_.opts.in_flight_body_limit) {
          ReleaseBody();
          return "too many request bodies at once";
        }
      } while (!srv_.in_flight_body.compare_exchange_weak(total, total + more));
      counted_ = size;
    }
    if (after_header_ > body_limit_ + srv_.opts.header_limit) return BodyTooLargeText();
    return {};
  }

  void ReleaseBody() {
    if (counted_ > 0) srv_.in_flight_body.fetch_sub(counted_);
    counted_ = 0;
  }

  void OnRequest() {
    srv_.busy.fetch_add(1);
    state_ = State::kBusy;
    answered_ = false;
    stream_.expires_never();
    auto msg = std::make_shared<bhttp::request<bhttp::string_body>>(parser_->release());
    parser_.reset();
    stop_ = std::stop_source();
    ++generation_;
    std::string_view target(msg->target().data(), msg->target().size());
    bool cheap = (msg->method() == bhttp::verb::get || msg->method() == bhttp::verb::head) &&
                 srv_.opts.inline_paths.contains(target.substr(0, target.find('?')));
    if (cheap) {
      Handled h = Handle(*msg, stop_.get_token());
      return Answer(std::move(h), std::move(msg));
    }
    deadline_.expires_after(srv_.opts.handler_deadline);
    deadline_.async_wait([stop = stop_](beast::error_code ec) mutable {
      if (!ec) stop.request_stop();
    });
    WatchHangUp();
    WorkerPool& pool = srv_.PoolFor(target.substr(0, target.find('?')));
    auto self = shared_from_this();
    pool.Post(
        [self, msg, stop = stop_.get_token()] {
          Handled h;
          try {
            h = self->Handle(*msg, stop);
          } catch (...) {
            h.refuse = bhttp::status::internal_server_error;
          }
          return h;
        },
        [self, msg](Handled h) {
          asio::post(self->stream_.get_executor(),
                     self->Guard([self, h = std::move(h), msg]() mutable {
                       self->deadline_.cancel();
                       beast::error_code ignored;
                       self->stream_.socket().cancel(ignored);  // ends the hang-up watch
                       self->Answer(std::move(h), std::move(msg));
                     }));
        });
  }

  // While a handler runs, a client that closes its connection stops the request. Bytes of a next
  // (pipelined) request stay in the socket for later.
  void WatchHangUp() {
    stream_.socket().async_wait(tcp::socket::wait_read,
                                Guard([this, gen = generation_](beast::error_code ec) {
      if (ec || gen != generation_ || state_ != State::kBusy) return;
      char c;
      ssize_t n = ::recv(stream_.socket().native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        stop_.request_stop();
        return;
      }
      if (n < 0) WatchHangUp();
    }));
  }

  // Runs on a worker thread, or on the I/O thread for a cheap request.
  Handled Handle(bhttp::request<bhttp::string_body>& msg, std::stop_token stop) {
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.raw_query = req.target.substr(q + 1);
    for (const auto& f : msg) req.headers.Add(std::string(f.name_string()), std::string(f.value()));
    req.host = req.headers.Get("Host");
    req.remote_addr = remote_;
    req.version = static_cast<int>(msg.version());
    req.body = std::move(msg.body());
    msg.body().clear();

    auto ctx = std::make_shared<Context>(std::move(req));
    ctx->SetStopToken(std::move(stop));
    const Request& r = ctx->Req();
    if (!IsFormOrMultipart(r.headers.Get("Content-Type"))) {
      JsonRefusal no = RefuseJsonBody(r.body, srv_.opts.json_value_limit, srv_.opts.json_byte_limit);
      if (no.status != bhttp::status::unknown) return {nullptr, no.status, std::move(no.message)};
    }
    srv_.app.Serve(*ctx);
    return {std::move(ctx)};
  }

  void Answer(Handled h, std::shared_ptr<bhttp::request<bhttp::string_body>> msg) {
    if (!h.ctx) return RefuseAndClose(h.refuse, std::move(h.refusal));
    if (h.ctx->PendingUpgrade()) return HandOver(std::move(h.ctx), std::move(*msg));
    Write(*h.ctx, *msg);
  }

  void HandOver(std::shared_ptr<Context> ctx, bhttp::request<bhttp::string_body> msg) {
    stream_.expires_never();
    auto conn = std::make_unique<UpgradedConnection>(std::move(stream_), std::move(buffer_), std::move(msg));
    auto fn = std::move(ctx->PendingUpgrade());
    handed_over_ = true;
    {
      std::lock_guard lk(srv_.mu);
      srv_.sessions.erase(shared_from_this());
    }
    Done();
    fn(std::move(conn));
  }

  // The answer's body moves into the message written: the context ends with the request.
  void Write(Context& ctx, const bhttp::request<bhttp::string_body>& req) {
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>();
    Response& r = ctx.Resp();
    res->version(req.version());
    res->result(static_cast<unsigned>(r.committed ? r.status : 200));
    for (const auto& [k, v] : r.headers.All()) res->insert(k, v);
    // 1xx, 204 and 304 answers carry no body: one a handler wrote anyway is left out.
    const unsigned status = res->result_int();
    const bool bodiless = status / 100 == 1 || status == 204 || status == 304;
    const size_t body_size = r.body.size();
    if (req.method() != bhttp::verb::head && !bodiless) res->body() = std::move(r.body);
    keep_alive_ = req.keep_alive() && !srv_.stopping.load();
    res->keep_alive(keep_alive_);
    res->prepare_payload();
    if (req.method() == bhttp::verb::head && !bodiless) res->content_length(body_size);
    stream_.expires_after(srv_.opts.write_timeout);
    bhttp::async_write(stream_, *res, Guard([this, res](beast::error_code ec, size_t) {
      Done();
      if (ec || !keep_alive_) return Close();
      WaitForNext();
    }));
  }

  std::string BodyTooLargeText() const {
    return "request body must be at most " + std::to_string(body_limit_) + " bytes";
  }
  void RefuseBodyTooLarge() {
    RefuseAndClose(bhttp::status::payload_too_large, BodyTooLargeText());
  }

  // Answers in the error shape of the API, {"message": text}; the text is the status and its
  // reason unless given. `message` is plain ASCII without quotes or backslashes.
  void RefuseAndClose(bhttp::status st, std::string message = {}) {
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>(st, 11);
    if (message.empty()) {
      message =
          std::to_string(static_cast<unsigned>(st)) + " " + std::string(bhttp::obsolete_reason(st));
    }
    res->set(bhttp::field::content_type, "application/json");
    res->set(bhttp::field::connection, "close");
    res->body() = "{\"message\":\"" + message + "\"}\n";
    res->prepare_payload();
    ReleaseBody();
    if (state_ != State::kBusy) {
      srv_.busy.fetch_add(1);
      answered_ = false;
      state_ = State::kBusy;
    }
    stream_.expires_after(srv_.opts.write_timeout);
    bhttp::async_write(stream_, *res, Guard([this, res](beast::error_code, size_t) {
      Done();
      Close();
    }));
  }

  // Ends one request's busy time.
  void Done() {
    ReleaseBody();
    if (answered_) return;
    answered_ = true;
    srv_.EndBusy();
  }

  void Close() {
    state_ = State::kIdle;
    ReleaseBody();
    if (handed_over_) return;  // the connection is the upgrade handler's now
    deadline_.cancel();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    std::lock_guard lk(srv_.mu);
    srv_.sessions.erase(shared_from_this());
    srv_.cv.notify_all();
  }

  Server::Impl& srv_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  asio::steady_timer deadline_;
  std::stop_source stop_;
  uint64_t generation_ = 0;
  std::string remote_;
  State state_ = State::kIdle;
  bool keep_alive_ = true;
  bool header_checked_ = false;
  bool handed_over_ = false;
  bool answered_ = true;
  uint64_t after_header_ = 0;
  uint64_t body_limit_ = 0;  // of the request being read
  uint64_t counted_ = 0;  // body bytes counted in the server's in-flight total
};

void Session::CloseIfIdle() {
  asio::post(stream_.get_executor(), Guard([this] {
    if (state_ != State::kBusy) Close();
  }));
}

bool TooManyFiles(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory;
}

}  // namespace

void Server::Impl::Accept() {
  acceptor.async_accept(asio::make_strand(NextLoop()), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (TooManyFiles(ec)) {
        // Out of descriptors: the pending connection stays queued, so accepting again at once
        // would spin. Wait for connections to close.
        accept_pause.expires_after(std::chrono::milliseconds(100));
        accept_pause.async_wait([this](beast::error_code e) {
          if (!e && acceptor.is_open()) Accept();
        });
        return;
      }
      return Accept();  // any other failed accept does not end serving
    }
    std::shared_ptr<Session> s;
    try {
      s = std::make_shared<Session>(*this, std::move(socket));
      std::lock_guard lk(mu);
      if (stopping) return;
      sessions.insert(s);
    } catch (...) {
      return Accept();
    }
    s->Start();
    Accept();
  });
}

void Server::Impl::Join() {
  if (joined) return;
  joined = true;
  work.clear();
  for (auto& loop : loops) loop->stop();
  for (auto& t : io_threads) {
    if (t.joinable()) t.join();
  }
  workers.Join();
  outbound.Join();
}

Server::Server(const App& app, ServerOptions opts) : impl_(std::make_unique<Impl>(app, std::move(opts))) {}

Server::~Server() {
  if (impl_->started) (void)Shutdown(std::chrono::milliseconds(0));
  impl_->Join();
}

namespace {

// The soft limit of open descriptors up to the hard one: every connection holds one.
void RaiseDescriptorLimit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
  lim.rlim_cur = lim.rlim_max;
  (void)setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace

Status Server::Listen() {
  RaiseDescriptorLimit();
  auto& a = impl_->acceptor;
  std::string host = impl_->opts.host;
  std::string port = impl_->opts.port.empty() ? "21820" : impl_->opts.port;
  std::string addr_text = host + ":" + port;
  beast::error_code ec;
  tcp::resolver resolver(impl_->ioc);
  auto results = resolver.resolve(host.empty() ? "0.0.0.0" : host, port,
                                  tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || results.empty()) {
    return Failf("listen tcp {}: {}", addr_text, ec ? ec.message() : "no address");
  }
  tcp::endpoint ep = results.begin()->endpoint();
  a.open(ep.protocol(), ec);
  if (ec) return Failf("listen tcp {}: socket: {}", addr_text, ec.message());
  a.set_option(asio::socket_base::reuse_address(true), ec);
  a.bind(ep, ec);
  if (ec) {
    a.close();
    return Failf("listen tcp {}: bind: {}", addr_text, ec.message());
  }
  a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    a.close();
    return Failf("listen tcp {}: listen: {}", addr_text, ec.message());
  }
  return {};
}

uint16_t Server::Port() const {
  beast::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

namespace {

// Each loop's own descriptors take at most a sixteenth of the descriptor limit.
size_t LoopsWithinDescriptorLimit(size_t loops) {
  constexpr rlim_t kDescriptorsPerLoop = 3;
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return loops;
  const rlim_t within = lim.rlim_cur / (16 * kDescriptorsPerLoop);
  return std::clamp<size_t>(static_cast<size_t>(std::min<rlim_t>(within, loops)), 1, loops);
}

}  // namespace

void Server::Start() {
  impl_->started = true;
  impl_->loops_in_use = LoopsWithinDescriptorLimit(impl_->loops.size());
  for (auto& loop : impl_->loops) impl_->work.emplace_back(loop->get_executor());
  impl_->Accept();
  for (auto& loop : impl_->loops) {
    impl_->io_threads.emplace_back([loop = loop.get()] {
      // A failure that escapes a completion handler ends that handler, never the thread or the
      // process; the sessions close themselves on their own failures first.
      for (;;) {
        try {
          loop->run();
          return;
        } catch (...) {
        }
      }
    });
  }
}

void Server::OnShutdown(std::function<void()> fn) {
  std::lock_guard lk(impl_->mu);
  impl_->on_shutdown.push_back(std::move(fn));
}

Status Server::Shutdown(std::chrono::milliseconds limit) {
  auto& im = *impl_;
  std::vector<std::shared_ptr<Session>> sessions;
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lk(im.mu);
    if (im.stopping) return {};
    im.stopping = true;
    sessions.assign(im.sessions.begin(), im.sessions.end());
    hooks.swap(im.on_shutdown);
  }
  if (im.started) {
    asio::post(im.ioc, [&im] {
      beast::error_code ec;
      im.acceptor.close(ec);
    });
  } else {
    beast::error_code ec;
    im.acceptor.close(ec);
  }
  for (auto& s : sessions) s->CloseIfIdle();
  sessions.clear();
  for (auto& h : hooks) h();

  bool in_time;
  {
    std::unique_lock lk(im.mu);
    in_time = im.cv.wait_for(lk, limit, [&im] { return im.busy == 0; });
  }
  im.Join();
  if (!in_time) return Fail("context deadline exceeded");
  return {};
}

}  // namespace vorn::http
