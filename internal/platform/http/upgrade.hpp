// A connection handed over by the HTTP server after a handler asked for an upgrade. Only the
// WebSocket endpoint includes this header.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "internal/platform/http/http.hpp"

namespace vorn::http {

class UpgradedConnection {
 public:
  UpgradedConnection(boost::beast::tcp_stream s, boost::beast::flat_buffer b,
                     boost::beast::http::request<boost::beast::http::string_body> r)
      : stream(std::move(s)), buffer(std::move(b)), request(std::move(r)) {}

  boost::beast::tcp_stream stream;  // no time limit is set on it any more
  boost::beast::flat_buffer buffer;  // bytes already read past the request
  boost::beast::http::request<boost::beast::http::string_body> request;
};

}  // namespace vorn::http
