// The HTTP/1.1 server: Asio accepts and does the socket I/O on a few threads, handlers run on a
// bounded worker pool so that a blocking handler never holds an I/O thread.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "internal/platform/http/http.hpp"
#include "internal/platform/http/upgrade.hpp"

namespace vorn::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

class Session;

}  // namespace

struct Server::Impl {
  Impl(const App& a, ServerOptions o)
      : app(a), opts(std::move(o)), acceptor(ioc), workers(static_cast<size_t>(opts.worker_threads)) {}

  const App& app;
  ServerOptions opts;
  asio::io_context ioc;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  tcp::acceptor acceptor;
  asio::thread_pool workers;
  std::vector<std::thread> io_threads;

  std::mutex mu;
  std::condition_variable cv;
  std::set<std::shared_ptr<Session>> sessions;
  int busy = 0;  // requests being handled or answered
  bool stopping = false;
  bool started = false;
  bool joined = false;
  std::vector<std::function<void()>> on_shutdown;

  void Accept();
  void Join();
};

namespace {

enum class State { kIdle, kReading, kBusy };

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server::Impl& srv, tcp::socket socket) : srv_(srv), stream_(std::move(socket)) {
    beast::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) {
      remote_ = ep.address().is_v6() ? "[" + ep.address().to_string() + "]" : ep.address().to_string();
      remote_ += ":" + std::to_string(ep.port());
    }
  }

  void Start() { ReadRequest(); }

  // Closes the connection unless a request is being handled or answered.
  void CloseIfIdle() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->state_ != State::kBusy) self->Close();
    });
  }

 private:
  void WaitForNext() {
    state_ = State::kIdle;
    if (buffer_.size() > 0) return ReadRequest();
    stream_.expires_after(srv_.opts.idle_timeout);
    auto space = buffer_.prepare(1024);
    stream_.async_read_some(space, [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->Close();
      self->buffer_.commit(n);
      self->ReadRequest();
    });
  }

  void ReadRequest() {
    {
      std::lock_guard lk(srv_.mu);
      if (srv_.stopping) return Close();
    }
    state_ = State::kReading;
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(srv_.opts.header_limit));
    parser_->body_limit(srv_.opts.body_limit);
    stream_.expires_after(srv_.opts.read_timeout);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) {
      if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
          ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
          ec == asio::error::eof) {
        return Close();
      }
      bhttp::status st = bhttp::status::bad_request;
      if (ec == bhttp::error::header_limit) st = bhttp::status::request_header_fields_too_large;
      if (ec == bhttp::error::body_limit) st = bhttp::status::payload_too_large;
      return RefuseAndClose(st);
    }
    {
      std::lock_guard lk(srv_.mu);
      ++srv_.busy;
    }
    state_ = State::kBusy;
    stream_.expires_never();
    auto msg = std::make_shared<bhttp::request<bhttp::string_body>>(parser_->release());
    asio::post(srv_.workers, [self = shared_from_this(), msg] { self->Handle(msg); });
  }

  // Runs on a worker thread.
  void Handle(std::shared_ptr<bhttp::request<bhttp::string_body>> msg) {
    Request req;
    req.method = std::string(msg->method_string());
    req.target = std::string(msg->target());
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.raw_query = req.target.substr(q + 1);
    for (const auto& f : *msg) req.headers.Add(std::string(f.name_string()), std::string(f.value()));
    req.host = req.headers.Get("Host");
    req.remote_addr = remote_;
    req.version = static_cast<int>(msg->version());
    req.body = std::move(msg->body());

    auto ctx = std::make_shared<Context>(std::move(req));
    srv_.app.Serve(*ctx);

    if (ctx->PendingUpgrade()) {
      asio::post(stream_.get_executor(), [self = shared_from_this(), ctx, msg]() mutable {
        self->HandOver(std::move(ctx), std::move(*msg));
      });
      return;
    }
    asio::post(stream_.get_executor(), [self = shared_from_this(), ctx, msg] { self->Write(*ctx, *msg); });
  }

  void HandOver(std::shared_ptr<Context> ctx, bhttp::request<bhttp::string_body> msg) {
    stream_.expires_never();
    auto conn = std::make_unique<UpgradedConnection>(std::move(stream_), std::move(buffer_), std::move(msg));
    auto fn = std::move(ctx->PendingUpgrade());
    {
      std::lock_guard lk(srv_.mu);
      srv_.sessions.erase(shared_from_this());
    }
    Done();
    fn(std::move(conn));
  }

  void Write(const Context& ctx, const bhttp::request<bhttp::string_body>& req) {
    bool stopping;
    {
      std::lock_guard lk(srv_.mu);
      stopping = srv_.stopping;
    }
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>();
    const Response& r = ctx.Resp();
    res->version(req.version());
    res->result(static_cast<unsigned>(r.committed ? r.status : 200));
    for (const auto& [k, v] : r.headers.All()) res->insert(k, v);
    if (req.method() != bhttp::verb::head) res->body() = r.body;
    keep_alive_ = req.keep_alive() && !stopping;
    res->keep_alive(keep_alive_);
    res->prepare_payload();
    if (req.method() == bhttp::verb::head) res->content_length(r.body.size());
    stream_.expires_after(srv_.opts.write_timeout);
    bhttp::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
      self->Done();
      if (ec || !self->keep_alive_) return self->Close();
      self->WaitForNext();
    });
  }

  void RefuseAndClose(bhttp::status st) {
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>(st, 11);
    res->set(bhttp::field::content_type, "text/plain; charset=utf-8");
    res->set(bhttp::field::connection, "close");
    res->body() = std::to_string(static_cast<unsigned>(st)) + " " + std::string(bhttp::obsolete_reason(st));
    res->prepare_payload();
    state_ = State::kBusy;
    stream_.expires_after(srv_.opts.write_timeout);
    bhttp::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code, size_t) {
      self->Close();
    });
  }

  // Ends one request's busy time.
  void Done() {
    std::lock_guard lk(srv_.mu);
    --srv_.busy;
    srv_.cv.notify_all();
  }

  void Close() {
    state_ = State::kIdle;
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
  std::string remote_;
  State state_ = State::kIdle;
  bool keep_alive_ = true;
};

}  // namespace

void Server::Impl::Accept() {
  acceptor.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      return Accept();  // a failed accept (too many files, ...) does not end serving
    }
    auto s = std::make_shared<Session>(*this, std::move(socket));
    {
      std::lock_guard lk(mu);
      if (stopping) return;
      sessions.insert(s);
    }
    s->Start();
    Accept();
  });
}

void Server::Impl::Join() {
  if (joined) return;
  joined = true;
  work.reset();
  ioc.stop();
  for (auto& t : io_threads) {
    if (t.joinable()) t.join();
  }
  workers.join();
}

Server::Server(const App& app, ServerOptions opts) : impl_(std::make_unique<Impl>(app, std::move(opts))) {}

Server::~Server() {
  if (impl_->started) (void)Shutdown(std::chrono::milliseconds(0));
  impl_->Join();
}

Status Server::Listen() {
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

void Server::Start() {
  impl_->started = true;
  impl_->work.emplace(impl_->ioc.get_executor());
  impl_->Accept();
  int n = std::max(1, impl_->opts.io_threads);
  for (int i = 0; i < n; ++i) impl_->io_threads.emplace_back([this] { impl_->ioc.run(); });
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
