#include "pkg/api/strict.hpp"

#include <cxxabi.h>

#include <cstdlib>

#include "pkg/api/binding.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::api {

CallContext CallContextOf(const http::Context& ctx) { return CallContext{ctx.StopToken()}; }

std::string TypeName(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status != 0 || name == nullptr) return type.name();
  std::string out(name);
  std::free(name);
  return out;
}

Status AreaErrorAnswer::Write(http::Context& w) const { return WriteErrorAnswer(w, status, error); }

bool AreaMediaRefused(const http::Context& ctx, AreaMedia media) {
  if (media == AreaMedia::kAny) return false;
  const std::string type = ctx.Req().headers.Get("Content-Type");
  if (media == AreaMedia::kApplicationJson) {
    return text::AsciiLower(type).rfind("application/json", 0) != 0;
  }
  return !type.empty() && type.find("json") == std::string::npos;
}

Status BindMultipart(http::Context& ctx, std::shared_ptr<http::MultipartReader>& body) {
  VORN_ASSIGN_OR_RETURN(body, http::RequestMultipartReader(ctx));
  return {};
}

namespace strict_internal {

std::shared_ptr<const StrictResponse> Own(const StrictResponse* object) {
  return std::shared_ptr<const StrictResponse>(object);
}

StrictOutcome Outcome(ReplyParts&& reply) {
  StrictOutcome out;
  if (reply.response()) out.response = reply.response();
  out.error = reply.error();
  return out;
}

Status Run(http::Context& ctx, const StrictMiddlewares& middlewares, std::string_view operation_id,
           std::any request, CallFn call, VisitFn visit, void* target) {
  StrictHandlerFunc handler = [call, target](http::Context& c, std::any req) {
    return call(target, c, req);
  };
  for (const StrictMiddlewareFunc& mw : middlewares) handler = mw(std::move(handler), operation_id);
  StrictOutcome outcome = handler(ctx, std::move(request));
  if (outcome.error) return Fail(*outcome.error);
  if (!outcome.response.has_value()) return {};
  const auto* object = std::any_cast<std::shared_ptr<const StrictResponse>>(&outcome.response);
  if (object == nullptr) {
    return Fail("unexpected response type: " + TypeName(outcome.response.type()));
  }
  if (*object == nullptr) return {};
  bool matched = false;
  Status st = visit(target, **object, ctx, matched);
  if (!matched) return Fail("unexpected response type: " + TypeName(typeid(**object)));
  return st;
}

void UnexpectedRequest(std::string_view operation_id, const std::any& request) {
  throw Panic(std::string(operation_id) + ": unexpected request type: " + TypeName(request.type()));
}

}  // namespace strict_internal

Status Unsupplied(http::Context& ctx, const StrictMiddlewares& middlewares,
                  std::string_view operation_id) {
  return strict_internal::Run(
      ctx, middlewares, operation_id, std::any(),
      [](void*, http::Context&, std::any&) {
        StrictOutcome out;
        out.error = kErrUnimplemented;
        return out;
      },
      [](void*, const StrictResponse&, http::Context&, bool& matched) -> Status {
        matched = false;
        return {};
      },
      nullptr);
}

Status WriteJsonDocument(http::Context& w, int status, std::string document) {
  document.push_back('\n');
  w.Resp().headers.Set("Content-Type", "application/json");
  VORN_TRY(w.WriteHeader(status));
  w.Resp().body.append(document);
  return {};
}

Status WriteEmpty(http::Context& w, int status) { return w.WriteHeader(status); }

}  // namespace vorn::api
