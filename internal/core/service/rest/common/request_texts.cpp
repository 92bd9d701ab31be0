#include "internal/core/service/rest/common/request_texts.hpp"

#include <fmt/format.h>

#include <utility>

#include "internal/platform/base/placeholder_fill.hpp"

namespace vorn::core::rest {

Status RewriteRequestTexts(models::HttpRequestDto& request, const TextFill& fill,
                           size_t max_bytes) {
  size_t used = 0;
  auto refill = [&](std::string& text) -> Status {
    auto filled = fill(text, used < max_bytes ? max_bytes - used : 0);
    if (!filled && filled.error().Is(text::kErrFilledTooLarge)) {
      return Fail(
          Error::WrapWith(text::kErrFilledTooLarge,
                          fmt::format("{}: more than {} for the request's texts together",
                                      text::kErrFilledTooLarge.Text(), text::SizeText(max_bytes))));
    }
    if (!filled) return Fail(filled.error());
    used += filled->size();
    text = std::move(*filled);
    return {};
  };
  if (request.url) VORN_TRY(refill(*request.url));
  if (request.headers) {
    for (auto& h : *request.headers) {
      if (h.value) VORN_TRY(refill(*h.value));
    }
  }
  if (request.http_params) {
    for (auto& p : *request.http_params) {
      if (p.value) VORN_TRY(refill(*p.value));
    }
  }
  if (request.body && request.body->type.str() == "RAW") {
    auto raw = request.body->AsRawHttpBody();
    if (raw && raw->content) {
      models::RawHttpBody filled;
      filled.type = "RAW";
      filled.content = std::move(raw->content);
      VORN_TRY(refill(*filled.content));
      models::HttpBody body;
      if (body.FromRawHttpBody(filled)) {
        body.type = "RAW";
        request.body = std::move(body);
      }
    }
  }
  return {};
}

}  // namespace vorn::core::rest
