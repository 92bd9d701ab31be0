#include "internal/core/brokers/rabbitmq/client/stream/client.hpp"

#include <openssl/ssl.h>

#include <algorithm>

#include "internal/core/security/tlsconfig/client_socket.hpp"

namespace vorn::rabbitmq::stream {
namespace {

using Clock = std::chrono::steady_clock;
using core::tlsconfig::kErrIdle;
// The first part of a frame read before its buffer grows with what arrives.
constexpr size_t kFirstFrameRead = 64 * 1024;

Result<std::unique_ptr<Client::Socket>> Dial(const ClientParams& p, Clock::time_point deadline,
                                             std::stop_token stop) {
  core::tlsconfig::ClientTLSConfig cfg;
  cfg.verify_hostname = true;
  return core::tlsconfig::DialClientSocket(p.host, std::to_string(p.port), p.tls ? &cfg : nullptr,
                                           deadline, stop);
}

// The response code at the start of a response body (after its correlation id).
Status CheckCode(uint16_t code) {
  if (code == kCodeOk) return {};
  return Fail(ResponseCodeText(code));
}

}  // namespace

Client::Client(std::unique_ptr<Socket> s, std::chrono::milliseconds timeout)
    : s_(std::move(s)), timeout_(timeout) {}

Client::~Client() { Close(); }

Result<std::unique_ptr<Client>> Client::Connect(const ClientParams& p, std::stop_token stop) {
  const auto deadline = Clock::now() + p.timeout;
  VORN_ASSIGN_OR_RETURN(auto socket, Dial(p, deadline, stop));
  std::unique_ptr<Client> c(new Client(std::move(socket), p.timeout));
  VORN_TRY(c->Handshake(p, stop));
  return c;
}

Status Client::Handshake(const ClientParams& p, std::stop_token stop) {
  {
    const uint32_t id = NextCorrelation();
    FrameWriter w(kPeerProperties);
    w.U32(id)
        .U32(2)
        .String("product")
        .String("vorn")
        .String("connection_name")
        .String(p.connection_name.empty() ? std::string("vorn") : p.connection_name);
    VORN_TRY(Request(kPeerProperties, id, w.Finish(), stop));
  }
  {
    const uint32_t id = NextCorrelation();
    VORN_ASSIGN_OR_RETURN(
        std::string body,
        Request(kSaslHandshake, id, FrameWriter(kSaslHandshake).U32(id).Finish(), stop));
    FrameReader r(body);
    const uint32_t n = r.U32();
    bool plain = false;
    for (uint32_t i = 0; i < n && r.ok(); ++i) plain = plain || r.String() == "PLAIN";
    if (!plain) return Fail("the server does not offer SASL PLAIN");
  }
  {
    const uint32_t id = NextCorrelation();
    std::string opaque;
    opaque.push_back('\0');
    opaque += p.username;
    opaque.push_back('\0');
    opaque += p.password;
    FrameWriter w(kSaslAuthenticate);
    w.U32(id).String("PLAIN").Bytes(opaque);
    std::string frame = w.Finish();
    std::fill(opaque.begin(), opaque.end(), '\0');
    auto r = Request(kSaslAuthenticate, id, frame, stop);
    std::fill(frame.begin(), frame.end(), '\0');
    VORN_TRY(r);
  }
  // The server tunes next; the answer takes its values (frames up to our own limit).
  const auto deadline = Clock::now() + timeout_;
  for (;;) {
    VORN_ASSIGN_OR_RETURN(std::string content, ReadFrame(deadline, stop));
    VORN_ASSIGN_OR_RETURN(Frame f, ParseFrame(content));
    if (f.key == kTune) {
      FrameReader r(f.body);
      uint32_t frame_max = r.U32();
      uint32_t heartbeat = r.U32();
      if (!r.ok()) return Fail("malformed tune frame");
      frame_max_ = frame_max == 0 ? kMaxFrame : std::min(frame_max, kMaxFrame);
      VORN_TRY(s_->Write(FrameWriter(kTune).U32(frame_max_).U32(heartbeat).Finish(),
                         Clock::now() + timeout_, stop));
      break;
    }
    VORN_TRY(Other(f, stop));
  }
  const uint32_t id = NextCorrelation();
  VORN_TRY(Request(kOpen, id, FrameWriter(kOpen).U32(id).String(p.vhost).Finish(), stop));
  open_ = true;
  return {};
}

Result<std::string> Client::ReadFrame(Clock::time_point deadline, std::stop_token stop) {
  char size_bytes[4];
  VORN_TRY(s_->Read(size_bytes, 4, deadline, stop));
  uint32_t size = 0;
  for (char b : size_bytes) size = (size << 8) | static_cast<unsigned char>(b);
  if (size > kMaxFrame) return Failf("frame of {} bytes is larger than allowed", size);
  // The buffer grows with the bytes that arrive, never to the announced size ahead of them.
  std::string content;
  while (content.size() < size) {
    const size_t have = content.size();
    const size_t next = std::min<size_t>(size, std::max<size_t>(2 * have, kFirstFrameRead));
    content.resize(next);
    auto st = s_->Read(content.data() + have, next - have, deadline, stop);
    if (!st) {
      if (st.error().Is(kErrIdle)) return Fail("i/o timeout inside a frame");
      return Fail(st.error());
    }
  }
  return content;
}

Status Client::Other(const Frame& f, std::stop_token stop) {
  switch (f.key) {
    case kDeliver: {
      FrameReader r(f.body);
      Delivery d;
      d.subscription = r.U8();
      if (f.version >= 2) (void)r.U64();  // committed chunk id
      if (!r.ok()) return Fail("malformed deliver frame");
      d.chunk = std::string(r.Rest());
      // Deliveries the reader has not taken yet are bounded like one answer.
      if (d.chunk.size() > limits::kMaxAnswerBytes - pending_bytes_) {
        return Failf("deliveries waiting to be read pass the limit of {} bytes",
                     limits::kMaxAnswerBytes);
      }
      pending_bytes_ += d.chunk.size();
      pending_.push_back(std::move(d));
      return {};
    }
    case kHeartbeat:
      return s_->Write(FrameWriter(kHeartbeat).Finish(), Clock::now() + timeout_, stop);
    case kTune: {
      FrameReader r(f.body);
      (void)r.U32();
      uint32_t heartbeat = r.U32();
      return s_->Write(FrameWriter(kTune).U32(frame_max_).U32(heartbeat).Finish(),
                       Clock::now() + timeout_, stop);
    }
    case kClose: {
      FrameReader r(f.body);
      const uint32_t id = r.U32();
      (void)r.U16();
      const std::string reason = r.String();
      (void)s_->Write(FrameWriter(kClose | kResponse).U32(id).U16(kCodeOk).Finish(),
                      Clock::now() + timeout_, stop);
      open_ = false;
      return Failf("connection closed by the server: {}", reason);
    }
    case kCredit | kResponse: {
      FrameReader r(f.body);
      const uint16_t code = r.U16();
      return Failf("credit refused: {}", ResponseCodeText(code));
    }
    case kPublishConfirm: {
      FrameReader r(f.body);
      (void)r.U8();
      confirmed_ += r.U32();
      return {};
    }
    case kMetadataUpdate:
    case kPublishError:
      return {};
  }
  return Failf("unexpected frame 0x{:04x}", f.key);
}

Result<std::string> Client::Request(uint16_t key, uint32_t correlation, const std::string& frame,
                                    std::stop_token stop) {
  const auto deadline = Clock::now() + timeout_;
  VORN_TRY(s_->Write(frame, deadline, stop));
  for (;;) {
    VORN_ASSIGN_OR_RETURN(std::string content, ReadFrame(deadline, stop));
    VORN_ASSIGN_OR_RETURN(Frame f, ParseFrame(content));
    if (f.key == (key | kResponse)) {
      FrameReader r(f.body);
      const uint32_t id = r.U32();
      const uint16_t code = r.U16();
      if (!r.ok()) return Fail("malformed response");
      if (id == correlation) {
        VORN_TRY(CheckCode(code));
        return std::string(r.Rest());
      }
      continue;  // an answer to an earlier request that was given up
    }
    VORN_TRY(Other(f, stop));
  }
}

Status Client::Subscribe(uint8_t id, std::string_view stream, OffsetSpec offset, uint16_t credit,
                         std::string_view name, std::stop_token stop) {
  const uint32_t corr = NextCorrelation();
  FrameWriter w(kSubscribe);
  w.U32(corr).U8(id).String(stream).U16(offset.type);
  if (offset.type == kOffsetAt || offset.type == kOffsetTimestamp) w.U64(offset.value);
  w.U16(credit);
  if (name.empty()) {
    w.U32(0);
  } else {
    w.U32(1).String("name").String(name);
  }
  VORN_TRY(Request(kSubscribe, corr, w.Finish(), stop));
  return {};
}

Result<uint64_t> Client::QueryOffset(std::string_view reference, std::string_view stream,
                                     std::stop_token stop) {
  const uint32_t corr = NextCorrelation();
  VORN_ASSIGN_OR_RETURN(
      std::string body,
      Request(kQueryOffset, corr,
              FrameWriter(kQueryOffset).U32(corr).String(reference).String(stream).Finish(), stop));
  FrameReader r(body);
  const uint64_t offset = r.U64();
  if (!r.ok()) return Fail("malformed query offset response");
  return offset;
}

Status Client::Credit(uint8_t id, uint16_t credit, std::stop_token stop) {
  return s_->Write(FrameWriter(kCredit).U8(id).U16(credit).Finish(), Clock::now() + timeout_, stop);
}

Result<std::optional<Delivery>> Client::Next(Clock::time_point deadline, std::stop_token stop) {
  for (;;) {
    if (!pending_.empty()) {
      Delivery d = std::move(pending_.front());
      pending_.pop_front();
      pending_bytes_ -= d.chunk.size();
      return std::optional<Delivery>(std::move(d));
    }
    auto content = ReadFrame(deadline, stop);
    if (!content) {
      if (content.error().Is(kErrIdle)) return std::optional<Delivery>();
      return Fail(content.error());
    }
    VORN_ASSIGN_OR_RETURN(Frame f, ParseFrame(*content));
    VORN_TRY(Other(f, stop));
  }
}

Status Client::Unsubscribe(uint8_t id, std::stop_token stop) {
  const uint32_t corr = NextCorrelation();
  VORN_TRY(Request(kUnsubscribe, corr, FrameWriter(kUnsubscribe).U32(corr).U8(id).Finish(), stop));
  return {};
}

Status Client::SendRaw(std::string_view bytes, std::stop_token stop) {
  return s_->Write(bytes, Clock::now() + timeout_, stop);
}

void Client::Close() {
  if (!s_) return;
  if (open_) {
    open_ = false;
    const uint32_t corr = NextCorrelation();
    const auto saved = timeout_;
    timeout_ = std::min<std::chrono::milliseconds>(timeout_, std::chrono::milliseconds(2000));
    (void)Request(kClose, corr, FrameWriter(kClose).U32(corr).U16(kCodeOk).String("OK").Finish(),
                  {});
    timeout_ = saved;
  }
  if (s_->ssl != nullptr) (void)SSL_shutdown(s_->ssl);
  s_.reset();
}

}  // namespace vorn::rabbitmq::stream
