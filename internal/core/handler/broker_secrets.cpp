#include "internal/core/handler/broker_secrets.hpp"

#include <string>
#include <utility>

#include "internal/platform/json/json_text.hpp"

namespace vorn::core::handler {
namespace {

// A text as it is written inside a JSON string (a quote or a backslash escaped).
std::string InJson(std::string_view text) {
  std::string quoted;
  json::AppendQuoted(quoted, text);
  return quoted.substr(1, quoted.size() - 2);
}

// The masks, then each again as written inside a JSON text where that differs.
log::Masks WithJsonForms(log::Masks masks) {
  const size_t n = masks.size();
  for (size_t i = 0; i < n; ++i) {
    std::string from = InJson(masks[i].first);
    if (from != masks[i].first) masks.emplace_back(std::move(from), InJson(masks[i].second));
  }
  return masks;
}

}  // namespace

http::MiddlewareFunc MaskBrokerSecrets(SecretMasksSource masks) {
  return [masks = std::move(masks)](http::HandlerFunc next) -> http::HandlerFunc {
    return [masks, next = std::move(next)](http::Context& c) -> Status {
      Status st = next(c);
      const bool error_answer = c.Committed() && c.Resp().status >= 400;
      if (st && !error_answer) return st;
      const log::Masks known = masks();
      if (known.empty()) return st;
      if (error_answer) c.Resp().body = log::ApplyMasks(c.Resp().body, WithJsonForms(known));
      if (st) return st;
      std::string text = log::ApplyMasks(st.error().Text(), known);
      if (text == st.error().Text()) return st;
      return Fail(Error::WrapWith(st.error(), std::move(text)));
    };
  };
}

}  // namespace vorn::core::handler
