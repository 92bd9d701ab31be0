// Input and failure rules shared by the REST client's handlers: flags, bodies, the call context
// and the {"error": text} answer a failure gets.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "internal/platform/base/call_context.hpp"
#include "internal/platform/http/http.hpp"
#include "pkg/api/strict.hpp"

namespace vorn::core::handler::rest {

// The request's own context: it ends when the client hangs up or the request's time is up.
vorn::CallContext ContextOf(const api::CallContext& ctx);
vorn::CallContext ContextOf(const http::Context& c);
// True only for the exact texts "true" and "1".
bool Flag(const std::optional<std::string>& text);

// The body as sent; an empty body is a record with nothing set.
template <class T>
T BodyOf(std::optional<T>& body) {
  return body ? std::move(*body) : T{};
}

// A failure's status and the text of its {"error": text} answer.
struct Failure {
  int status;
  std::string text;
};

// The failure as operation Op's answer: `Answer(api::OpErrorAnswer, MapErr(e))`.
template <class R>
api::Reply<R> Answer(api::Reply<R> (*answer)(int, std::string), Failure f) {
  return answer(f.status, std::move(f.text));
}

}  // namespace vorn::core::handler::rest
