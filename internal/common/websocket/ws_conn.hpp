// One accepted WebSocket connection as a session sees it: asynchronous reads of whole messages
// and a bounded queue of outgoing frames drained by a writer on the connection's I/O strand.
// Nothing here waits: every completion runs on the strand, and queuing a frame never blocks nor
// locks. A producer hands the connection over to its strand only when the writer is idle; frames
// queued meanwhile go out together, in as few messages as the piece size allows, in one chain of
// writes. The WebSocket layer (Beast) stays inside ws_conn.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::http {
class UpgradedConnection;
}

namespace vorn::websocket {

struct ServerOptions;

// What a read gives for a message over the size limit; the connection stays open, so that an
// ERROR frame can still be written before the close.
extern const Error kErrMessageTooLarge;

class WsConn {
  struct Impl;

 public:
  // `subprotocol` is the one chosen for the handshake answer ("" for none). `on_finished` runs
  // once, on the strand, when the writer has ended and the connection is closed.
  WsConn(std::unique_ptr<http::UpgradedConnection> conn, const ServerOptions& opts,
         std::string subprotocol, std::function<void()> on_finished);
  ~WsConn();
  WsConn(const WsConn&) = delete;
  WsConn& operator=(const WsConn&) = delete;

  // Answers the handshake; `done` runs on the strand. On failure the WebSocket layer has already
  // answered the request (400, 426, ...) and the connection is done.
  void AsyncAccept(std::function<void(Status)> done);
  // Reads the next whole text or binary message; `done` runs on the strand. Fails when the peer
  // closed, on a WebSocket error, and with kErrMessageTooLarge past the size limit.
  void AsyncRead(std::function<void(Result<std::string>)> done);

  // The hand-overs of one fan-out: the connections whose writer was idle when a frame came are
  // woken together once the fan-out is done, a few of them per task on the I/O threads, instead
  // of one post each. Wakes what it holds when destroyed.
  class WakeList {
   public:
    WakeList() = default;
    ~WakeList() { Wake(); }
    WakeList(const WakeList&) = delete;
    WakeList& operator=(const WakeList&) = delete;
    void Wake();

   private:
    friend class WsConn;
    std::vector<std::shared_ptr<Impl>> conns_;
  };

  enum class Queued {
    kYes,            // queued
    kDroppedOldest,  // queued; the oldest queued MESSAGE frame was dropped for it
    kDropped,        // not queued: the queue is full and holds no MESSAGE frame to drop
    kClosed,         // not queued: the queue takes no more frames
    kFull,           // not queued: the queue holds its bound (Offer only)
  };
  // Queues one encoded frame for the writer without waiting. `droppable` marks a MESSAGE frame,
  // which a full queue may drop; a reply (CONNECTED, RECEIPT, ERROR) is never dropped for room.
  // Frames of one producer keep their order. The queue holds `outgoing_queue` frames besides the
  // ones being written: past that, the oldest MESSAGE frames are dropped when the writer next
  // takes the queue (at the latest once it holds twice as many), and kDroppedOldest says so.
  // With `wake`, a writer found idle is woken when `wake` is, not at once.
  Queued Send(std::string frame, bool droppable, WakeList* wake = nullptr);
  // Queues a MESSAGE frame only while the queue holds fewer than `outgoing_queue` frames (kFull
  // otherwise, the frame left to the producer to offer again); once queued it is never dropped
  // for room. A producer that offers every frame waits for the client instead of losing frames.
  // `build` makes the frame once its place in the queue is taken: a refused offer builds nothing.
  template <class Build>
  Queued Offer(Build&& build, WakeList* wake = nullptr) {
    if (Queued taken = TakePlace(); taken != Queued::kYes) return taken;
    std::string frame;
    try {
      frame = std::forward<Build>(build)();
    } catch (...) {
      GivePlaceBack();
      throw;
    }
    return PutInPlace(std::move(frame), wake);
  }
  // Takes no further frames; the writer writes what is queued, then closes the connection with
  // `code` and `reason`. After the closing limit the connection is cut. Only the first call counts.
  void CloseQueue(uint16_t code = 1000, std::string reason = "closed");
  // Cuts the connection at once: nothing queued is written.
  void Cut();

 private:
  // Offer's steps: a place within the bound (kYes, kFull or kClosed), the frame put in it, or the
  // place given back when the frame could not be made.
  Queued TakePlace();
  Queued PutInPlace(std::string frame, WakeList* wake);
  void GivePlaceBack();
  // Wakes the writer a producer found idle, at once or with `wake`.
  void HandOver(WakeList* wake);
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorn::websocket
