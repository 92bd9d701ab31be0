// Test support: a gzip body that decodes to far more than it takes on the wire (a run of zeros),
// and the answer of a hostile server that sends it.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <string>

#include "tests/support/hostile_http.hpp"

namespace vorn::testing {

// `decoded` zero bytes, gzip-compressed (about a thousandth of the size).
inline std::string GzipOfZeros(size_t decoded) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  const std::string piece(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  for (size_t left = decoded;;) {
    const size_t n = left < piece.size() ? left : piece.size();
    left -= n;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = static_cast<uInt>(n);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
    if (left == 0) break;
  }
  deflateEnd(&z);
  return out;
}

// A 200 whose gzip body decodes to `decoded` bytes.
inline HostileHttpServer::Shape GzipBomb(size_t decoded) {
  HostileHttpServer::Shape s;
  s.first = GzipOfZeros(decoded);
  s.head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Encoding: gzip\r\n"
      "Connection: close\r\nContent-Length: " +
      std::to_string(s.first.size()) + "\r\n\r\n";
  return s;
}

}  // namespace vorn::testing
