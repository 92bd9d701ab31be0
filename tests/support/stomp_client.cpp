#include "tests/support/stomp_client.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cctype>

namespace vorn::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bws = boost::beast::websocket;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

struct StompClient::Impl {
  Impl(uint16_t p, StompClientOptions o) : port(p), opts(std::move(o)), ws(ioc) {}

  uint16_t port;
  StompClientOptions opts;
  asio::io_context ioc;
  bws::stream<tcp::socket> ws;
  beast::flat_buffer buf;
  websocket::FrameReader reader;
  size_t messages = 0;
  bool broken = false;
  beast::error_code last_error;

  // One whole message within `timeout`; false on a timeout (the connection is dropped then) or
  // when the connection ended.
  bool ReadMessage(std::string& out, std::chrono::milliseconds timeout) {
    if (broken) return false;
    bool done = false;
    beast::error_code ec;
    ws.async_read(buf, [&](beast::error_code e, size_t) {
      ec = e;
      done = true;
    });
    ioc.restart();
    ioc.run_for(timeout);
    if (!done) {
      beast::error_code ignored;
      ws.next_layer().close(ignored);
      ioc.restart();
      ioc.run();
      broken = true;
      return false;
    }
    if (ec) {
      last_error = ec;
      broken = true;
      return false;
    }
    out = beast::buffers_to_string(buf.data());
    buf.consume(buf.size());
    ++messages;
    return true;
  }
};

StompClient::StompClient(uint16_t port, StompClientOptions opts)
    : impl_(std::make_unique<Impl>(port, std::move(opts))) {}

StompClient::~StompClient() {
  beast::error_code ec;
  impl_->ws.next_layer().close(ec);
}

HandshakeAnswer StompClient::Open() {
  auto& im = *impl_;
  HandshakeAnswer out;
  beast::error_code ec;
  if (im.opts.receive_buffer > 0) {
    // Set before the connection, so that the window offered to the server stays that small.
    im.ws.next_layer().open(tcp::v4(), ec);
    if (!ec) {
      im.ws.next_layer().set_option(asio::socket_base::receive_buffer_size(im.opts.receive_buffer),
                                    ec);
    }
    if (ec) {
      out.error = ec.message();
      return out;
    }
  }
  im.ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), im.port), ec);
  if (ec) {
    out.error = ec.message();
    return out;
  }
  im.ws.next_layer().set_option(tcp::no_delay(true), ec);
  if (im.opts.deflate) {
    bws::permessage_deflate pmd;
    pmd.client_enable = true;
    im.ws.set_option(pmd);
  }
  auto opts = im.opts;
  im.ws.set_option(bws::stream_base::decorator([opts](bws::request_type& req) {
    if (!opts.user.empty()) req.set("X-User", opts.user);
    if (!opts.origin.empty()) req.set(bhttp::field::origin, opts.origin);
    if (!opts.protocols.empty()) {
      std::string v;
      for (const auto& p : opts.protocols) v += (v.empty() ? "" : ", ") + p;
      req.set(bhttp::field::sec_websocket_protocol, v);
    }
  }));
  im.ws.read_message_max(16 * 1024 * 1024);
  std::string host = im.opts.host.empty() ? "127.0.0.1:" + std::to_string(im.port) : im.opts.host;
  bws::response_type res;
  im.ws.handshake(res, host, im.opts.target, ec);
  out.status = static_cast<int>(res.result_int());
  for (const auto& f : res) {
    std::string name(f.name_string());
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out.headers[name] = std::string(f.value());
  }
  out.body = res.body();
  if (ec) {
    out.error = ec.message();
    im.broken = true;
  }
  return out;
}

bool StompClient::SendRaw(std::string_view bytes, bool binary) {
  auto& im = *impl_;
  if (im.broken) return false;
  beast::error_code ec;
  im.ws.binary(binary);
  im.ws.write(asio::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

bool StompClient::Send(std::string_view command,
                       const std::vector<std::pair<std::string, std::string>>& headers,
                       std::string_view body) {
  return SendRaw(websocket::EncodeFrame(command, headers, body, command != "CONNECT"));
}

std::optional<websocket::Frame> StompClient::Next(std::chrono::milliseconds timeout) {
  auto& im = *impl_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto f = im.reader.Next();
    if (!f) return std::nullopt;
    if (*f) return std::move(**f);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    std::string msg;
    if (!im.ReadMessage(msg, left)) return std::nullopt;
    im.reader.Feed(msg);
  }
}

std::optional<std::pair<int, std::string>> StompClient::WaitClosed(std::chrono::milliseconds timeout) {
  auto& im = *impl_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string msg;
  while (!im.broken) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    if (!im.ReadMessage(msg, left)) break;
  }
  if (im.last_error != bws::error::closed) return std::nullopt;
  return std::make_pair(static_cast<int>(im.ws.reason().code), std::string(im.ws.reason().reason.data(), im.ws.reason().reason.size()));
}

size_t StompClient::MessagesRead() const { return impl_->messages; }

void StompClient::Close() {
  auto& im = *impl_;
  if (im.broken) return;
  beast::error_code ec;
  im.ws.close(bws::close_code::normal, ec);
  im.broken = true;
}

}  // namespace vorn::testing
