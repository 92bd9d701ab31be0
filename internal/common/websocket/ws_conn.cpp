#include "internal/common/websocket/ws_conn.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <condition_variable>
#include <deque>
#include <future>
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

// Every operation on `stream` runs on its strand (the executor the HTTP server gave the socket).
// The session's threads only post to it and wait for the results.
struct WsConn::Impl : std::enable_shared_from_this<Impl> {
  Impl(std::unique_ptr<http::UpgradedConnection> c, const ServerOptions& o, std::string proto)
      : stream(std::move(c->stream)), request(std::move(c->request)), opts(o),
        subprotocol(std::move(proto)) {}

  bws::stream<beast::tcp_stream> stream;
  bhttp::request<bhttp::string_body> request;
  const ServerOptions opts;
  const std::string subprotocol;
  beast::flat_buffer read_buf;

  // The outgoing queue and the writer's state.
  std::mutex mu;
  std::condition_variable_any cv;  // room in the queue, or the writer has finished
  std::deque<std::string> queue;
  bool accepted = false;  // the handshake is done: writes may start
  bool closed = false;    // no further frames are taken
  bool writing = false;   // a write chain is active on the strand
  bool finished = false;  // the writer has ended and the connection is closed

  // Strand only: the frame being written, cut into messages.
  std::string current;
  std::vector<std::pair<size_t, size_t>> pieces;
  size_t piece = 0;
  bool text = true;

  void Post(std::function<void()> fn) { asio::post(stream.get_executor(), std::move(fn)); }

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
      current = std::move(queue.front());
      queue.pop_front();
      cv.notify_all();
    }
    text = IsValidUtf8(current);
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
    stream.async_close(bws::close_reason(bws::close_code::normal, "closed"),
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
    std::lock_guard lk(mu);
    finished = true;
    writing = true;  // nothing starts again
    cv.notify_all();
  }
};

WsConn::WsConn(std::unique_ptr<http::UpgradedConnection> conn, const ServerOptions& opts,
               std::string subprotocol)
    : impl_(std::make_shared<Impl>(std::move(conn), opts, std::move(subprotocol))) {}

WsConn::~WsConn() = default;

Status WsConn::Accept() {
  auto done = std::make_shared<std::promise<beast::error_code>>();
  auto result = done->get_future();
  impl_->Post([self = impl_, done] {
    auto& s = self->stream;
    beast::error_code ignored;
    beast::get_lowest_layer(s).socket().set_option(asio::ip::tcp::no_delay(true), ignored);
    bws::permessage_deflate pmd;
    pmd.server_enable = true;
    pmd.msg_size_threshold = self->opts.compress_from;
    s.set_option(pmd);
    s.read_message_max(self->opts.read_message_max);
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
    s.async_accept(self->request, [self, done](beast::error_code ec) {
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
      done->set_value(ec);
    });
  });
  beast::error_code ec = result.get();
  if (ec) return Fail(ec.message());
  return {};
}

Result<std::string> WsConn::Read() {
  auto done = std::make_shared<std::promise<std::pair<beast::error_code, std::string>>>();
  auto result = done->get_future();
  impl_->Post([self = impl_, done] {
    self->stream.async_read(self->read_buf, [self, done](beast::error_code ec, size_t) {
      std::string bytes;
      if (!ec) bytes = beast::buffers_to_string(self->read_buf.data());
      self->read_buf.consume(self->read_buf.size());
      done->set_value({ec, std::move(bytes)});
    });
  });
  auto [ec, bytes] = result.get();
  if (ec) return Fail(ec.message());
  return std::move(bytes);
}

bool WsConn::Send(std::string frame, std::stop_token stop) {
  auto& im = *impl_;
  std::unique_lock lk(im.mu);
  if (!im.cv.wait(lk, stop, [&] { return im.closed || im.queue.size() < im.opts.outgoing_queue; })) {
    return false;
  }
  if (im.closed) return false;
  im.queue.push_back(std::move(frame));
  bool start = im.accepted && !im.writing;
  if (start) im.writing = true;
  lk.unlock();
  if (start) im.Post([self = impl_] { self->WriteNext(); });
  return true;
}

void WsConn::CloseQueue() {
  auto& im = *impl_;
  bool start;
  {
    std::lock_guard lk(im.mu);
    if (im.closed) return;
    im.closed = true;
    im.cv.notify_all();
    start = im.accepted && !im.writing;
    if (start) im.writing = true;
  }
  if (start) im.Post([self = impl_] { self->WriteNext(); });
}

void WsConn::WaitClosed(std::chrono::milliseconds limit) {
  auto& im = *impl_;
  std::unique_lock lk(im.mu);
  if (im.cv.wait_for(lk, limit, [&] { return im.finished; })) return;
  lk.unlock();
  // The peer does not take what is written: cut the connection; the pending write or close ends
  // with an error and finishes the writer.
  im.Post([self = impl_] {
    bool idle;
    {
      std::lock_guard g(self->mu);
      idle = !self->writing;
    }
    if (idle) return self->Finish();
    beast::error_code ec;
    beast::get_lowest_layer(self->stream).socket().close(ec);
  });
  lk.lock();
  im.cv.wait(lk, [&] { return im.finished; });
}

}  // namespace vorn::websocket
