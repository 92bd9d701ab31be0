#include "internal/common/websocket/ws_conn.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <deque>
#include <span>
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

namespace {

// What a queued frame is: a reply, a MESSAGE frame a full queue may drop, or one queued only
// within the bound and never dropped for room.
enum class Kind : uint8_t { kReply, kDroppable, kHeld };

// A frame on its way from a producer to the writer.
struct Node {
  std::string frame;
  Kind kind = Kind::kReply;
  Node* next = nullptr;
};

// The inbox's marks: its head is one of them when it holds no frame, and the last node of a
// chain points to the one that was the head when the chain's first frame came.
Node kIdle;    // the writer is idle: the producer that queues onto it hands over to the strand
Node kBusy;    // the strand looks at the inbox again before it goes idle
Node kClosed;  // no further frames are taken

bool IsMark(const Node* n) { return n == &kIdle || n == &kBusy || n == &kClosed; }

void FreeChain(Node* n) {
  while (!IsMark(n)) {
    Node* next = n->next;
    delete n;
    n = next;
  }
}

// Owns a chain taken from the inbox until it is appended (or dropped with the task carrying it).
struct ChainFree {
  void operator()(Node* n) const { FreeChain(n); }
};
using Chain = std::unique_ptr<Node, ChainFree>;

// A contiguous run of the batch's buffers written as one WebSocket message.
struct Message {
  size_t first = 0, count = 0;
  bool text = true;
};

}  // namespace

// Every operation on `stream` runs on its strand (the executor the HTTP server gave the socket).
// Other threads only push frames onto the inbox (a lock-free stack) and post to the strand.
struct WsConn::Impl : std::enable_shared_from_this<Impl> {
  Impl(std::unique_ptr<http::UpgradedConnection> c, const ServerOptions& o, std::string proto,
       std::function<void()> finished)
      : stream(std::move(c->stream)), request(std::move(c->request)), opts(o),
        subprotocol(std::move(proto)), early_bytes(c->buffer.size()),
        close_timer(stream.get_executor()), on_finished(std::move(finished)) {}
  ~Impl() { FreeChain(inbox.exchange(&kClosed, std::memory_order_acquire)); }

  bws::stream<beast::tcp_stream> stream;
  bhttp::request<bhttp::string_body> request;
  const ServerOptions opts;
  const std::string subprotocol;
  // Bytes the client sent after its request without waiting for the handshake's answer.
  const size_t early_bytes;
  beast::flat_buffer read_buf;
  asio::steady_timer close_timer;

  // Frames pushed by producers, newest first. Until the handshake is done the head is kBusy, so
  // that nothing is handed over before the writer may start.
  std::atomic<Node*> inbox{&kBusy};
  // Frames queued and not yet taken for writing (in the inbox or in `pending`), and how many of
  // them are replies and offered (held) frames, which are never dropped: the bound is kept with
  // these, without a lock.
  std::atomic<size_t> queued{0};
  std::atomic<size_t> replies{0};
  std::atomic<size_t> held{0};
  std::atomic<bool> trim_posted{false};  // a Pump to drop the oldest frames is on its way

  struct Out {
    std::string frame;
    Kind kind;
  };
  // Strand only.
  std::deque<Out> pending;          // taken from the inbox, oldest first
  std::vector<std::string> batch;   // the frames being written
  std::vector<asio::const_buffer> buffers;
  std::vector<Message> messages;
  size_t message = 0;               // the one being written
  bool accepted = false;            // the handshake is done: writes may start
  bool writing = false;             // a write chain or the closing handshake is under way
  bool closing = false;             // the queue was closed: after what is queued, the close
  bool finished = false;            // the writer has ended and the connection is closed
  uint16_t close_code = 1000;
  std::string close_reason = "closed";
  std::function<void()> on_finished;

  template <class F>
  void Post(F&& fn) {
    asio::post(stream.get_executor(), std::forward<F>(fn));
  }
  void PostPump() {
    Post([self = shared_from_this()] { self->Pump(); });
  }

  // Pushes a frame counted in the queue already (`before` frames ahead of it). kIdle: the writer
  // was idle, and the producer hands over; kClosed: the node was freed, the queue takes no more.
  enum class Pushed { kClosed, kIdle, kBusy };
  Pushed Push(Node* n, size_t before) {
    // Once pushed, the node belongs to the writer: only `head` (what it was pushed onto) is read
    // after that.
    Node* head = inbox.load(std::memory_order_acquire);
    do {
      if (head == &kClosed) {
        delete n;
        return Pushed::kClosed;
      }
      n->next = head;
    } while (!inbox.compare_exchange_weak(head, n, std::memory_order_release,
                                          std::memory_order_acquire));
    if (head == &kIdle) return Pushed::kIdle;
    if (before + 1 >= 2 * opts.outgoing_queue &&
        !trim_posted.exchange(true, std::memory_order_relaxed)) {
      PostPump();  // a writer that cannot write meanwhile still drops the oldest
    }
    return Pushed::kBusy;
  }

  // Appends a chain of the inbox to `pending` in the order it was pushed.
  void Append(Node* chain) {
    Node* reversed = nullptr;
    while (!IsMark(chain)) {
      Node* next = chain->next;
      chain->next = reversed;
      reversed = chain;
      chain = next;
    }
    while (reversed != nullptr) {
      Node* next = reversed->next;
      pending.push_back({std::move(reversed->frame), reversed->kind});
      delete reversed;
      reversed = next;
    }
  }

  // Takes the inbox's frames, leaving it kBusy (or kClosed).
  void Take() {
    Node* head = inbox.load(std::memory_order_acquire);
    while (head != &kClosed && head != &kBusy) {
      if (inbox.compare_exchange_weak(head, &kBusy, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
        Append(head);
        return;
      }
    }
  }

  // Keeps the bound: past it, the oldest MESSAGE frames go.
  void Trim() {
    const size_t bound = opts.outgoing_queue;
    if (pending.size() <= bound) return;
    size_t excess = pending.size() - bound;
    size_t dropped = 0;
    std::deque<Out> kept;
    for (auto& o : pending) {
      if (excess > 0 && o.kind == Kind::kDroppable) {
        --excess;
        ++dropped;
        continue;
      }
      kept.push_back(std::move(o));
    }
    pending.swap(kept);
    queued.fetch_sub(dropped, std::memory_order_relaxed);
  }

  // The writer's one step: takes what producers queued, then writes it, closes, or goes idle.
  void Pump() {
    if (finished) return;
    trim_posted.store(false, std::memory_order_relaxed);
    Take();
    Trim();
    if (writing || !accepted) return;
    while (true) {
      if (!pending.empty()) return WriteBatch();
      if (closing) return CloseHandshake();
      Node* expected = &kBusy;
      if (inbox.compare_exchange_strong(expected, &kIdle, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
        return;  // idle: the next frame hands over again
      }
      if (expected == &kClosed) return;  // the closing step is on its way
      Take();
      Trim();
    }
  }

  // Every pending frame goes out: whole frames that follow each other share a message up to the
  // piece size, a longer frame is cut into messages of it.
  void WriteBatch() {
    writing = true;
    batch.clear();
    buffers.clear();
    messages.clear();
    size_t taken_replies = 0, taken_held = 0;
    for (auto& o : pending) {
      if (o.kind == Kind::kReply) ++taken_replies;
      if (o.kind == Kind::kHeld) ++taken_held;
      batch.push_back(std::move(o.frame));
    }
    queued.fetch_sub(pending.size(), std::memory_order_relaxed);
    replies.fetch_sub(taken_replies, std::memory_order_relaxed);
    held.fetch_sub(taken_held, std::memory_order_relaxed);
    pending.clear();
    size_t open_bytes = 0;  // bytes in the last message, when whole frames may still join it
    bool open = false;
    for (const auto& f : batch) {
      const bool text = IsValidUtf8(f);
      if (f.size() > opts.frame_piece) {
        for (auto [off, n] : SplitForMessages(f, opts.frame_piece, text)) {
          messages.push_back({buffers.size(), 1, text});
          buffers.emplace_back(f.data() + off, n);
        }
        open = false;
        continue;
      }
      if (open && messages.back().text == text && open_bytes + f.size() <= opts.frame_piece) {
        ++messages.back().count;
        open_bytes += f.size();
      } else {
        messages.push_back({buffers.size(), 1, text});
        open_bytes = f.size();
        open = true;
      }
      buffers.emplace_back(f.data(), f.size());
    }
    message = 0;
    WriteMessage();
  }

  void WriteMessage() {
    const Message& m = messages[message];
    stream.text(m.text);
    stream.async_write(std::span<const asio::const_buffer>(buffers.data() + m.first, m.count),
                       Written{shared_from_this()});
  }

  // The completion of a write. It continues the writer's own chain, which tells Asio to run it
  // on the thread that started the write once that thread is free, rather than handing it to
  // another thread.
  struct Written {
    std::shared_ptr<Impl> self;
    void operator()(beast::error_code ec, size_t) const {
      if (ec) return self->Fail();
      if (++self->message < self->messages.size()) return self->WriteMessage();
      self->writing = false;
      self->batch.clear();
      self->Pump();
    }
    friend bool asio_handler_is_continuation(Written*) { return true; }
  };

  void CloseHandshake() {
    writing = true;
    if (!stream.is_open()) return Finish();
    stream.async_close(bws::close_reason(static_cast<bws::close_code>(close_code), close_reason),
                       [self = shared_from_this()](beast::error_code) { self->Finish(); });
  }

  // The closing step of CloseQueue: `chain` holds what producers queued before the close.
  void Closing(Chain chain, uint16_t code, std::string reason) {
    if (finished) return;
    Append(chain.release());
    Trim();
    closing = true;
    close_code = code;
    close_reason = std::move(reason);
    // A peer that does not take what is written, or never answers the close, is cut.
    close_timer.expires_after(opts.close_limit);
    close_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->CloseSocket();
    });
    Pump();
  }

  // A failed write ends the writer; frames still queued are not written.
  void Fail() { Finish(); }

  // Cuts the TCP connection (a pending read ends with it) and reports the writer finished.
  void Finish() {
    beast::error_code ec;
    auto& sock = beast::get_lowest_layer(stream).socket();
    sock.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    sock.close(ec);
    close_timer.cancel();
    if (finished) return;
    finished = true;
    writing = true;  // nothing starts again
    FreeChain(inbox.exchange(&kClosed, std::memory_order_acq_rel));
    pending.clear();
    auto fn = std::move(on_finished);
    if (fn) fn();
  }

  // Closes the socket at once; a pending write or handshake fails with it and finishes the
  // writer itself, otherwise it is finished here.
  void CloseSocket() {
    pending.clear();
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().close(ignored);
    if (!writing) Finish();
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
    if (self->early_bytes > 0) {
      // A client waits for the answer before it sends a frame; what came with the request would
      // be lost, so the handshake is refused instead.
      auto res = std::make_shared<bhttp::response<bhttp::string_body>>(bhttp::status::bad_request,
                                                                       self->request.version());
      res->set(bhttp::field::server, "vorn");
      res->set(bhttp::field::content_type, "text/plain");
      res->body() = "websocket: data sent before the handshake was answered";
      res->keep_alive(false);
      res->prepare_payload();
      self->writing = true;
      auto& lowest = beast::get_lowest_layer(s);
      lowest.expires_after(std::chrono::seconds(10));
      bhttp::async_write(lowest, *res, [self, res, done = std::move(done)](beast::error_code,
                                                                           size_t) {
        self->Finish();
        done(Fail("websocket: data sent before the handshake was answered"));
      });
      return;
    }
    std::string proto = self->subprotocol;
    s.set_option(bws::stream_base::decorator([proto](bws::response_type& res) {
      res.set(bhttp::field::server, "vorn");
      if (!proto.empty()) res.set(bhttp::field::sec_websocket_protocol, proto);
    }));
    s.async_accept(self->request, [self, done = std::move(done)](beast::error_code ec) {
      if (ec) {
        self->writing = true;
        self->Finish();  // the layer has answered the request itself
      } else {
        self->accepted = true;
        self->Pump();
      }
      done(ec ? Status(Fail(ec.message())) : Status{});
    });
  });
}

void WsConn::AsyncRead(std::function<void(Result<std::string>)> done) {
  auto d = std::make_shared<std::function<void(Result<std::string>)>>(std::move(done));
  impl_->Post([self = impl_, d] { self->ReadMore(d); });
}

void WsConn::WakeList::Wake() {
  if (conns_.empty()) return;
  // One task on an I/O thread enters the strands one after the other: an idle strand of that
  // thread's loop runs there at once, a busy one takes the step after what it is doing, and a
  // connection of another I/O thread's loop takes it there. Writes complete on their loop's
  // thread, so a fan-out wakes one thread per loop at most rather than one per connection.
  auto first = conns_.front();
  first->Post([conns = std::move(conns_)] {
    conns.front()->Pump();
    for (size_t k = 1; k < conns.size(); ++k) {
      asio::dispatch(conns[k]->stream.get_executor(), [c = conns[k]] { c->Pump(); });
    }
  });
  conns_.clear();
}

WsConn::Queued WsConn::Send(std::string frame, bool droppable, WakeList* wake) {
  auto& im = *impl_;
  const size_t bound = im.opts.outgoing_queue;
  if (im.inbox.load(std::memory_order_acquire) == &kClosed) return Queued::kClosed;
  // Room is counted before the frame is pushed: past the bound the writer drops the oldest
  // MESSAGE frame for it, unless the queue holds nothing but replies. A reply past offered
  // frames, which are never dropped either, drops nothing when no other MESSAGE frame is queued.
  Queued result = Queued::kYes;
  const size_t before = im.queued.fetch_add(1, std::memory_order_relaxed);
  if (before >= bound) {
    const size_t replies = im.replies.load(std::memory_order_relaxed);
    if (replies >= bound) {
      im.queued.fetch_sub(1, std::memory_order_relaxed);
      return Queued::kDropped;
    }
    if (droppable || before > replies + im.held.load(std::memory_order_relaxed)) {
      result = Queued::kDroppedOldest;
    }
  }
  if (!droppable) im.replies.fetch_add(1, std::memory_order_relaxed);
  const auto pushed =
      im.Push(new Node{std::move(frame), droppable ? Kind::kDroppable : Kind::kReply}, before);
  if (pushed == Impl::Pushed::kClosed) return Queued::kClosed;
  if (pushed == Impl::Pushed::kIdle) HandOver(wake);
  return result;
}

WsConn::Queued WsConn::TakePlace() {
  auto& im = *impl_;
  if (im.inbox.load(std::memory_order_acquire) == &kClosed) return Queued::kClosed;
  if (im.queued.fetch_add(1, std::memory_order_relaxed) >= im.opts.outgoing_queue) {
    GivePlaceBack();
    return Queued::kFull;
  }
  return Queued::kYes;
}

void WsConn::GivePlaceBack() { impl_->queued.fetch_sub(1, std::memory_order_relaxed); }

WsConn::Queued WsConn::PutInPlace(std::string frame, WakeList* wake) {
  // The place is counted in `queued` already: the frame is pushed as the one before it.
  auto& im = *impl_;
  const size_t before = im.queued.load(std::memory_order_relaxed) - 1;
  im.held.fetch_add(1, std::memory_order_relaxed);
  const auto pushed = im.Push(new Node{std::move(frame), Kind::kHeld}, before);
  if (pushed == Impl::Pushed::kClosed) return Queued::kClosed;
  if (pushed == Impl::Pushed::kIdle) HandOver(wake);
  return Queued::kYes;
}

void WsConn::HandOver(WakeList* wake) {
  // The one hand-over of this batch.
  if (wake != nullptr) {
    wake->conns_.push_back(impl_);
  } else {
    impl_->PostPump();
  }
}

void WsConn::CloseQueue(uint16_t code, std::string reason) {
  Chain chain(impl_->inbox.exchange(&kClosed, std::memory_order_acq_rel));
  if (chain.get() == &kClosed) {
    (void)chain.release();
    return;
  }
  impl_->Post([self = impl_, chain = std::move(chain), code, reason = std::move(reason)]() mutable {
    self->Closing(std::move(chain), code, std::move(reason));
  });
}

void WsConn::Cut() {
  // Later frames are refused at once; what is queued is dropped.
  FreeChain(impl_->inbox.exchange(&kClosed, std::memory_order_acq_rel));
  impl_->Post([self = impl_] { self->CloseSocket(); });
}

}  // namespace vorn::websocket
