#include "internal/core/service/rest/common/request_texts.hpp"

#include <utility>

namespace vorn::core::rest {

void RewriteRequestTexts(models::HttpRequestDto& request,
                         const std::function<std::string(const std::string&)>& fill) {
  if (request.url) request.url = fill(*request.url);
  if (request.headers) {
    for (auto& h : *request.headers) {
      if (h.value) h.value = fill(*h.value);
    }
  }
  if (request.http_params) {
    for (auto& p : *request.http_params) {
      if (p.value) p.value = fill(*p.value);
    }
  }
  if (request.body && request.body->type.str() == "RAW") {
    auto raw = request.body->AsRawHttpBody();
    if (raw && raw->content) {
      models::RawHttpBody filled;
      filled.type = "RAW";
      filled.content = fill(*raw->content);
      models::HttpBody body;
      if (body.FromRawHttpBody(filled)) {
        body.type = "RAW";
        request.body = std::move(body);
      }
    }
  }
}

}  // namespace vorn::core::rest
