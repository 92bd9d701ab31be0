#include "internal/common/websocket/ws_conn.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "internal/common/websocket/server.hpp"
#include "internal/common/websocket/stomp_frame.hpp"
#include "internal/platform/http/upgrade.hpp"

namespace vorn::websocket {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bws = boost::beast::websocket;
namespace bhttp = boost::beast::http;

const Error kErrMessageTooLarge = Error::Sentinel("websocket: message too large");

// Every operation on `stream` runs on its strand (the executor the HTTP server gave the socket).
// Other threads only queue frames under `mu` and post to the strand.
struct WsConn::Impl : std::enable_shared_from_this<Impl> {
  Impl(std::unique_ptr<http::UpgradedConnection> c, const ServerOptions& o, std::string proto,
       std::function<void()> finished)
      : stream(std::move(c->stream)), request(std::move(c->request)), opts(o),
        subprotocol(std::move(proto)), close_timer(stream.get_executor()),
        on_finished(std::move(finished)) {}

  bws::stream<beast::tcp_stream> stream;
  bhttp::request<bhttp::string_body> request;
  const ServerOptions opts;
  const std::string subprotocol;
  beast::flat_buffer read_buf;
  asio::steady_timer close_timer;

  struct Out {
    std::string frame;
    bool droppable;
  };
  // The outgoing queue and the writer's state.
  std::mutex mu;
  std::deque<Out> queue;
  bool accepted = false;  // the handshake is done: writes may start
  bool closed = false;    // no further frames are taken
  bool writing = false;   // a write chain is active on the strand (or nothing may start again)
  bool finished = false;  // the writer has ended and the connection is closed
  uint16_t close_code = 1000;
  std::string close_reason = "closed";

  // Strand only: the frame being written, cut into messages.
  std::string current;
  std::vector<std::pair<size_t, size_t>> pieces;
  size_t piece = 0;
  bool text = true;
  std::function<void()> on_finished;

  template <class F>
  void Post(F&& fn) {
    asio::post(stream.get_executor(), std::forward<F>(fn));
  }

  void WriteNext() {
    {
      std::unique_lock lk(mu);
      if (queue.empty()) {
        if (closed) {
          lk.unlock();
          return CloseHandshake();
        }
        writing = false;
        return;
      }
      current = std::move(queue.front().frame);
      queue.pop_front();
      text = IsValidUtf8(current);
      // Whole frames that wait behind a short one share its message, up to the piece size: the
      // client's frame reader takes a message of several frames, and a busy connection needs
      // far fewer writes.
      while (!queue.empty() && current.size() + queue.front().frame.size() <= opts.frame_piece &&
             IsValidUtf8(queue.front().frame) == text) {
        current += queue.front().frame;
        queue.pop_front();
      }
    }
    pieces = SplitForMessages(current, opts.frame_piece, text);
    piece = 0;
    WritePiece();
  }

  void WritePiece() {
    stream.text(text);
    auto [off, n] = pieces[piece];
    stream.async_write(asio::buffer(current.data() + off, n),
                       [self = shared_from_this()](beast::error_code ec, size_t) {
                         if (ec) return self->Fail();
                         if (++self->piece < self->pieces.size()) return self->WritePiece();
                         self->WriteNext();
                       });
  }

  void CloseHandshake() {
    if (!stream.is_open()) return Finish();
    uint16_t code;
    std::string reason;
    {
      std::lock_guard lk(mu);
      code = close_code;
      reason = close_reason;
    }
    stream.async_close(bws::close_reason(static_cast<bws::close_code>(code), reason),
                       [self = shared_from_this()](beast::error_code) { self->Finish(); });
  }

  // A failed write ends the writer; frames still queued are not written.
  void Fail() {
    {
      std::lock_guard lk(mu);
      closed = true;
      queue.clear();
    }
    Finish();
  }

  // Cuts the TCP connection (a pending read ends with it) and reports the writer finished.
  void Finish() {
    beast::error_code ec;
    auto& sock = beast::get_lowest_layer(stream).socket();
    sock.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    sock.close(ec);
    close_timer.cancel();
    {
      std::lock_guard lk(mu);
      if (finished) return;
      finished = true;
      closed = true;
      writing = true;  // nothing starts again
      queue.clear();
    }
    auto fn = std::move(on_finished);
    if (fn) fn();
  }

  // Closes the socket at once; a pending write or handshake fails with it and finishes the
  // writer itself, otherwise it is finished here.
  void CloseSocket() {
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().close(ignored);
    bool idle;
    {
      std::lock_guard lk(mu);
      idle = !writing;
    }
    if (idle) Finish();
  }

  // Reads pieces of the current message until it is whole, at most one byte past the limit.
  void ReadMore(std::shared_ptr<std::function<void(Result<std::string>)>> done) {
    size_t room = opts.read_message_max + 1 - read_buf.size();
    stream.async_read_some(read_buf, room, [self = shared_from_this(), done](beast::error_code ec,
                                                                             size_t) {
      if (ec) {
        self->read_buf.consume(self->read_buf.size());
        return (*done)(vorn::Fail(ec.message()));
      }
      if (self->read_buf.size() > self->opts.read_message_max) {
        self->read_buf.consume(self->read_buf.size());
        return (*done)(vorn::Fail(kErrMessageTooLarge));
      }
      if (!self->stream.is_message_done()) return self->ReadMore(done);
      std::string bytes = beast::buffers_to_string(self->read_buf.data());
      self->read_buf.consume(self->read_buf.size());
      (*done)(std::move(bytes));
    });
  }
};

WsConn::WsConn(std::unique_ptr<http::UpgradedConnection> conn, const ServerOptions& opts,
               std::string subprotocol, std::function<void()> on_finished)
    : impl_(std::make_shared<Impl>(std::move(conn), opts, std::move(subprotocol),
                                   std::move(on_finished))) {}

WsConn::~WsConn() = default;

void WsConn::AsyncAccept(std::function<void(Status)> done) {
  impl_->Post([self = impl_, done = std::move(done)]() mutable {
    auto& s = self->stream;
    beast::error_code ignored;
    beast::get_lowest_layer(s).socket().set_option(asio::ip::tcp::no_delay(true), ignored);
    bws::permessage_deflate pmd;
    pmd.server_enable = true;
    pmd.msg_size_threshold = self->opts.compress_from;
    s.set_option(pmd);
    // The message limit is kept by ReadMore, which leaves the connection open for an ERROR frame.
    s.read_message_max(0);
    bws::stream_base::timeout t;
    t.handshake_timeout = std::chrono::seconds(10);  // also bounds the closing handshake
    t.idle_timeout = std::chrono::seconds(300);      // a peer that answers no ping for 5 min
    t.keep_alive_pings = true;
    s.set_option(t);
    std::string proto = self->subprotocol;
    s.set_option(bws::stream_base::decorator([proto](bws::response_type& res) {
      res.set(bhttp::field::server, "vorn");
      if (!proto.empty()) res.set(bhttp::field::sec_websocket_protocol, proto);
    }));
    s.async_accept(self->request, [self, done = std::move(done)](beast::error_code ec) {
      bool start = false;
      {
        std::lock_guard lk(self->mu);
        if (ec) {
          self->writing = true;
        } else {
          self->accepted = true;
          start = !self->writing && (self->closed || !self->queue.empty());
          if (start) self->writing = true;
        }
      }
      if (ec) {
        self->Finish();  // the layer has answered the request itself
      } else if (start) {
        self->WriteNext();
      }
      done(ec ? Status(Fail(ec.message())) : Status{});
    });
  });
}

void WsConn::AsyncRead(std::function<void(Result<std::string>)> done) {
  auto d = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
  impl_->Post([self = impl_, d] { self->ReadMore(d); });
}

WsConn::Queued WsConn::Send(std::string frame, bool droppable) {
  auto& im = *impl_;
  Queued result = Queued::kYes;
  bool start;
  {
    std::lock_guard lk(im.mu);
    if (im.closed) return Queued::kClosed;
    if (im.queue.size() >= im.opts.outgoing_queue) {
      auto oldest = std::find_if(im.queue.begin(), im.queue.end(),
                                 [](const Impl::Out& o) { return o.droppable; });
      if (oldest == im.queue.end()) return Queued::kDropped;
      im.queue.erase(oldest);
      result = Queued::kDroppedOldest;
    }
    im.queue.push_back({std::move(frame), droppable});
    start = im.accepted && !im.writing;
    if (start) im.writing = true;
  }
  if (start) im.Post([self = impl_] { self->WriteNext(); });
  return result;
}

void WsConn::CloseQueue(uint16_t code, std::string reason) {
  auto& im = *impl_;
  bool start;
  {
    std::lock_guard lk(im.mu);
    if (im.closed) return;
    im.closed = true;
    im.close_code = code;
    im.close_reason = std::move(reason);
    start = im.accepted && !im.writing;
    if (start) im.writing = true;
  }
  im.Post([self = impl_, start] {
    {
      std::lock_guard lk(self->mu);
      if (self->finished) return;
    }
    // A peer that does not take what is written, or never answers the close, is cut.
    self->close_timer.expires_after(self->opts.close_limit);
    self->close_timer.async_wait([self](beast::error_code ec) {
      if (!ec) self->CloseSocket();
    });
    if (start) self->WriteNext();
  });
}

void WsConn::Cut() {
  {
    std::lock_guard lk(impl_->mu);
    impl_->closed = true;  // later frames are refused at once
    impl_->queue.clear();
  }
  impl_->Post([self = impl_] { self->CloseSocket(); });
}

}  // namespace vorn::websocket
