#include "internal/platform/json/json_time.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "internal/platform/timefmt/civil.hpp"

namespace vorn::json {
namespace {

constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";

using civil::DaysIn;

bool Digits(std::string_view s, size_t at, size_t n, int* out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

tl::unexpected<Error> CannotParse(std::string_view text, std::string_view rest,
                                  std::string_view elem) {
  return Failf("parsing time {} as \"{}\": cannot parse {} as \"{}\"", Quote(text), kLayout,
               Quote(rest), elem);
}

tl::unexpected<Error> OutOfRange(std::string_view text, std::string_view what) {
  return Failf("parsing time {}: {} out of range", Quote(text), what);
}

}  // namespace

Result<std::string> FormatDateTime(const Time& t) {
  std::int32_t off = t.offset_seconds;
  if (off <= -24 * 3600 || off >= 24 * 3600) {
    return Fail("Time.MarshalJSON: timezone hour outside of range [0,23]");
  }
  CivilDateTime c = t.Civil();
  if (c.year < 0 || c.year > 9999) return Fail("Time.MarshalJSON: year outside of range [0,9999]");
  // Digits written in place: every record of a Kafka page has a time to write.
  char text[36];
  char* p = text;
  auto put = [&p](int v, int width) {
    for (int i = width - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
    p += width;
  };
  put(static_cast<int>(c.year), 4);
  *p++ = '-';
  put(static_cast<int>(c.month), 2);
  *p++ = '-';
  put(static_cast<int>(c.day), 2);
  *p++ = 'T';
  put(static_cast<int>(c.hour), 2);
  *p++ = ':';
  put(static_cast<int>(c.minute), 2);
  *p++ = ':';
  put(static_cast<int>(c.second), 2);
  if (c.nanos != 0) {
    *p++ = '.';
    int nanos = c.nanos, digits = 9;
    for (; nanos % 10 == 0; nanos /= 10) --digits;
    put(nanos, digits);
  }
  if (off == 0) {
    *p++ = 'Z';
  } else {
    const int a = off < 0 ? -off : off;
    *p++ = off < 0 ? '-' : '+';
    put(a / 3600, 2);
    *p++ = ':';
    put(a / 60 % 60, 2);
  }
  return std::string(text, p);
}

Result<Time> ParseDateTime(std::string_view text) {
  std::string_view s = text;
  int year, month, day, hour, minute, second;
  if (!Digits(s, 0, 4, &year)) return CannotParse(text, s, "2006");
  if (s.size() < 5 || s[4] != '-') return CannotParse(text, s.substr(4), "-");
  if (!Digits(s, 5, 2, &month)) return CannotParse(text, s.substr(5), "01");
  if (s.size() < 8 || s[7] != '-') return CannotParse(text, s.substr(7), "-");
  if (!Digits(s, 8, 2, &day)) return CannotParse(text, s.substr(8), "02");
  if (s.size() < 11 || s[10] != 'T') return CannotParse(text, s.substr(10), "T");
  if (!Digits(s, 11, 2, &hour)) return CannotParse(text, s.substr(11), "15");
  if (s.size() < 14 || s[13] != ':') return CannotParse(text, s.substr(13), ":");
  if (!Digits(s, 14, 2, &minute)) return CannotParse(text, s.substr(14), "04");
  if (s.size() < 17 || s[16] != ':') return CannotParse(text, s.substr(16), ":");
  if (!Digits(s, 17, 2, &second)) return CannotParse(text, s.substr(17), "05");
  size_t i = 19;
  std::int64_t nanos = 0;
  if (i < s.size() && (s[i] == '.' || s[i] == ',') && i + 1 < s.size() && s[i + 1] >= '0' &&
      s[i + 1] <= '9') {
    ++i;
    int digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (digits < 9) {
        nanos = nanos * 10 + (s[i] - '0');
        ++digits;
      }
      ++i;
    }
    while (digits++ < 9) nanos *= 10;
  }
  int offset = 0;
  std::string_view zone = s.substr(i);
  if (zone == "Z") {
    offset = 0;
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    int oh, om;
    if (!Digits(zone, 1, 2, &oh) || !Digits(zone, 4, 2, &om)) {
      return CannotParse(text, zone, "Z07:00");
    }
    if (oh >= 24) return OutOfRange(text, "timezone hour");
    if (om >= 60) return OutOfRange(text, "timezone minute");
    offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
  } else {
    return CannotParse(text, zone, "Z07:00");
  }
  if (month < 1 || month > 12) return OutOfRange(text, "month");
  if (day < 1 || static_cast<unsigned>(day) > DaysIn(year, static_cast<unsigned>(month))) {
    return OutOfRange(text, "day");
  }
  if (hour > 23) return OutOfRange(text, "hour");
  if (minute > 59) return OutOfRange(text, "minute");
  if (second > 59) return OutOfRange(text, "second");
  auto instant =
      InstantOf(CivilDateTime{year, static_cast<unsigned>(month), static_cast<unsigned>(day),
                              static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                              static_cast<unsigned>(second), static_cast<std::int32_t>(nanos)},
                offset);
  if (!instant) return OutOfRange(text, "instant");
  Time t;
  t.instant = *instant;
  t.offset_seconds = offset;
  t.zone = offset == 0 ? "UTC" : "";
  return t;
}

std::string EncodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> DecodeBase64(std::string_view text) {
  auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Positions of the characters that count (line breaks are skipped), for the error offset.
  std::string chars;
  std::vector<size_t> at;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') continue;
    chars += text[i];
    at.push_back(i);
  }
  auto illegal = [&](size_t k) {
    return Failf("illegal base64 data at input byte {}", k < at.size() ? at[k] : text.size());
  };
  std::string out;
  out.reserve(chars.size() / 4 * 3);
  for (size_t q = 0; q < chars.size(); q += 4) {
    int v[4];
    int pad = 0;
    for (size_t j = 0; j < 4; ++j) {
      if (q + j >= chars.size()) return illegal(q);
      char c = chars[q + j];
      if (c == '=') {
        // Padding only in the last two places of the last quantum.
        if (j < 2) return illegal(q + j);
        if (j == 2 && (q + 3 >= chars.size() || chars[q + 3] != '=')) return illegal(q + j);
        if (q + 4 != chars.size()) return illegal(q + 4);
        pad = 4 - static_cast<int>(j);
        break;
      }
      v[j] = sextet(c);
      if (v[j] < 0) return illegal(q + j);
    }
    uint32_t n = static_cast<uint32_t>(v[0]) << 18 | static_cast<uint32_t>(v[1]) << 12;
    out += static_cast<char>(n >> 16);
    if (pad < 2) {
      n |= static_cast<uint32_t>(v[2]) << 6;
      out += static_cast<char>((n >> 8) & 0xFF);
    }
    if (pad < 1) {
      n |= static_cast<uint32_t>(v[3]);
      out += static_cast<char>(n & 0xFF);
    }
  }
  return out;
}

}  // namespace vorn::json
