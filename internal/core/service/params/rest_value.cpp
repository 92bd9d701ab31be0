#include "internal/core/service/params/rest_value.hpp"

#include <charconv>
#include <cmath>

namespace vorn::core::params {
namespace {

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// Appends the text of `n`; false once the text would pass the limit.
bool AppendText(std::string& out, const jsonpath::Node& n) {
  using K = jsonpath::Node::Kind;
  if (out.size() > kMaxResultText) return false;
  switch (n.kind()) {
    case K::kNull:
      return true;
    case K::kBool:
      out += n.boolean() ? "true" : "false";
      return true;
    case K::kNumber:
      out += FormatNumber(n.number());
      return true;
    case K::kString:
      out += n.text();
      return out.size() <= kMaxResultText;
    case K::kArray:
      out += '[';
      for (size_t i = 0; i < n.items().size(); ++i) {
        if (i > 0) out += ' ';
        if (!AppendText(out, n.items()[i])) return false;
      }
      out += ']';
      return true;
    case K::kObject:
      out += "map[";
      for (size_t i = 0; i < n.members().size(); ++i) {
        if (i > 0) out += ' ';
        out += n.members()[i].key;
        out += ':';
        if (!AppendText(out, n.members()[i].value)) return false;
      }
      out += ']';
      return true;
  }
  return true;
}

}  // namespace

CallContext WithPushedRestRequestID(const CallContext& ctx, int64_t id) {
  std::vector<int64_t> stack;
  if (const auto* current = ctx.Value(kRestRequestStackKey)) stack = *current;
  stack.push_back(id);
  return ctx.WithValue(kRestRequestStackKey, std::move(stack));
}

bool RestStackContains(const CallContext& ctx, int64_t id) {
  const auto* stack = ctx.Value(kRestRequestStackKey);
  if (stack == nullptr) return false;
  for (int64_t v : *stack) {
    if (v == id) return true;
  }
  return false;
}

bool HeaderIsJSONContentType(const std::map<std::string, std::string>& headers) {
  for (const auto& [name, value] : headers) {
    if (!EqualFoldAscii(name, "Content-Type")) continue;
    // Whether or not its parameters parse, the media type is the text before the first ";".
    std::string_view v = value;
    return EqualFoldAscii(TrimSpace(v.substr(0, v.find(';'))), "application/json");
  }
  return false;
}

std::string FormatNumber(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // "-1.2345e+06": sign, digits around the point, exponent.
  size_t e = sci.find('e');
  int exp = std::stoi(sci.substr(e + 1));
  if (exp < -4 || exp >= 6) return sci;
  std::string sign = sci[0] == '-' ? "-" : "";
  std::string digits;
  for (size_t i = sign.size(); i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  std::string out = sign;
  if (exp < 0) {
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else {
    size_t int_len = static_cast<size_t>(exp) + 1;
    if (digits.size() <= int_len) {
      out += digits + std::string(int_len - digits.size(), '0');
    } else {
      out += digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  }
  return out;
}

std::string NodeText(const jsonpath::Node& n) {
  std::string out;
  AppendText(out, n);
  return out;
}

Result<std::string> JSONPathResultToString(const jsonpath::Selection& found) {
  std::string out;
  bool ok = true;
  if (!found.multiple) {
    ok = AppendText(out, *found.nodes[0]);
  } else {
    out += '[';
    for (size_t i = 0; ok && i < found.nodes.size(); ++i) {
      if (i > 0) out += ' ';
      ok = AppendText(out, *found.nodes[i]);
    }
    out += ']';
  }
  if (!ok || out.size() > kMaxResultText) return Fail("jsonpath result text exceeds its limit");
  return out;
}

}  // namespace vorn::core::params
