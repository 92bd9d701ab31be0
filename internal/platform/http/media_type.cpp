#include "internal/platform/http/media_type.hpp"

#include <cctype>

namespace vorn::http {

namespace {

constexpr std::string_view kSpecials = "()<>@,;:\\\"/[]?=";

bool IsSpecial(char c) { return kSpecials.find(c) != std::string_view::npos; }

bool IsTokenChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && !IsSpecial(c);
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Takes a token off the front of `s`; "" when `s` does not begin with one.
std::string_view ConsumeToken(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && IsTokenChar(s[n])) ++n;
  std::string_view tok = s.substr(0, n);
  s.remove_prefix(n);
  return tok;
}

// A token or a quoted string; false when neither stands at the front.
bool ConsumeValue(std::string_view& s, std::string& out) {
  if (s.empty()) return false;
  if (s.front() != '"') {
    std::string_view tok = ConsumeToken(s);
    if (tok.empty()) return false;
    out.assign(tok);
    return true;
  }
  std::string v;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      out = std::move(v);
      s.remove_prefix(i + 1);
      return true;
    }
    // A backslash escapes a special character only; before anything else it stands for itself
    // (file paths sent unescaped).
    if (c == '\\' && i + 1 < s.size() && IsSpecial(s[i + 1])) {
      v.push_back(s[++i]);
      continue;
    }
    if (c == '\r' || c == '\n') return false;
    v.push_back(c);
  }
  return false;  // no closing quote
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An RFC 2231 extended value "charset'language'percent-encoded"; false when it cannot be read.
bool DecodeExtended(std::string_view v, std::string& out) {
  size_t q1 = v.find('\'');
  if (q1 == std::string_view::npos) return false;
  size_t q2 = v.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) return false;
  std::string charset = Lower(v.substr(0, q1));
  if (charset != "utf-8" && charset != "us-ascii") return false;
  std::string_view enc = v.substr(q2 + 1);
  std::string res;
  for (size_t i = 0; i < enc.size(); ++i) {
    if (enc[i] != '%') {
      res.push_back(enc[i]);
      continue;
    }
    if (i + 2 >= enc.size()) return false;
    int hi = HexValue(enc[i + 1]), lo = HexValue(enc[i + 2]);
    if (hi < 0 || lo < 0) return false;
    res.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  out = std::move(res);
  return true;
}

}  // namespace

const std::string* MediaType::Param(std::string_view name) const {
  auto it = params.find(std::string(name));
  return it == params.end() ? nullptr : &it->second;
}

Result<MediaType> ParseMediaType(std::string_view value) {
  MediaType mt;
  std::string_view base = value.substr(0, value.find(';'));
  mt.type = Lower(Trim(base));
  {
    std::string_view t = mt.type;
    if (ConsumeToken(t).empty()) return Fail("mime: no media type");
    if (!t.empty()) {
      if (t.front() != '/') return Fail("mime: expected slash after first token");
      t.remove_prefix(1);
      if (ConsumeToken(t).empty()) return Fail("mime: expected token after slash");
      if (!t.empty()) return Fail("mime: unexpected content after media subtype");
    }
  }
  std::string_view rest = value.substr(base.size());
  std::map<std::string, std::string> extended;
  while (true) {
    rest = TrimLeft(rest);
    if (rest.empty()) break;
    if (rest.front() != ';') return Fail("mime: invalid media parameter");
    rest = TrimLeft(rest.substr(1));
    if (rest.empty()) break;  // a trailing ";"
    std::string name = Lower(ConsumeToken(rest));
    if (name.empty()) return Fail("mime: invalid media parameter");
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=') return Fail("mime: invalid media parameter");
    rest = TrimLeft(rest.substr(1));
    std::string v;
    if (!ConsumeValue(rest, v)) return Fail("mime: invalid media parameter");
    auto& target = name.size() > 1 && name.back() == '*' ? extended : mt.params;
    if (!target.emplace(name, std::move(v)).second) return Fail("mime: duplicate parameter name");
  }
  for (auto& [name, v] : extended) {
    std::string decoded;
    if (!DecodeExtended(v, decoded)) continue;
    mt.params[name.substr(0, name.size() - 1)] = std::move(decoded);
  }
  return mt;
}

std::string_view MediaTypeOf(std::string_view content_type) {
  return Trim(content_type.substr(0, content_type.find(';')));
}

}  // namespace vorn::http
