#include "internal/core/brokers/record_mapping.hpp"

#include <charconv>

namespace vorn::core::brokers {

model::Properties& Props(model::Broker& b) {
  if (b.properties.Absent()) b.properties = model::EncryptedProperties(model::StringMap{});
  return b.properties;
}

void SetNotEmpty(model::Properties& p, std::string_view key, const std::string& value) {
  if (!value.empty()) p.Set(key, value);
}

std::string BoolText(bool b) { return b ? "true" : "false"; }

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  return out;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    out.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::optional<int64_t> ParseDecimal(std::string_view s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return std::nullopt;
  }
  int64_t n = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), n);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  return n;
}

void ReadLoginFields(UrlLoginFields& f, const model::Properties& p, std::string_view prefix) {
  f.url = p.Get("url");
  ReadLogin(f, p, prefix);
}

}  // namespace vorn::core::brokers
