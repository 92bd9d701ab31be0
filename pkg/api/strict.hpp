// The strict-handler frame: what every generated strict method does between the binding and the
// composite handler, and how typed responses write themselves.
//
// A strict method of operation Op (generated into pkg/api/strict.gen.hpp):
// 1. builds the OpRequestObject from the bound path values and the OpParams record;
// 2. takes the body: a required JSON body must bind (every error of the binder ends the call), an
//    optional one is left absent when the body holds no value at all ("EOF"), a multipart body is
//    the request's multipart reader, standing before its first part;
// 3. wraps the typed call in the configured middlewares, each given the operation id
// ("GetActions");
//    the last middleware of the list ends up outermost and runs first; the chain is built per call;
// 4. calls Op on the StrictServerInterface with the call context and the request object;
// 5. answers: an error is returned unchanged (a response object that came with it is dropped); a
//    response object writes itself; no response writes nothing; anything else fails with
//    "unexpected response type: %T".
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/base/panic.hpp"
#include "internal/platform/http/bind.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/http/multipart.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::api {

// The context a strict operation runs in.
struct CallContext {
  // Ends when the request is given up; a request that carries no cancellation gives a token that
  // never ends.
  std::stop_token stop;
};

CallContext CallContextOf(const http::Context& ctx);

// The error of an operation that nothing implements: a plain error value, answered by the error
// handler with status 400 and {"message": "unimplemented"} (no stack is captured, nothing is
// logged). Test for it with Is(kErrUnimplemented).
inline const Error kErrUnimplemented = Error::Sentinel("unimplemented");

// What every response object of every operation is: the operations' response object interfaces
// (OpResponseObject) derive from it, and a reply owns its object through it, so that one owner
// type serves all operations.
class StrictResponse {
 public:
  virtual ~StrictResponse() = default;
};

namespace strict_internal {

// The owner of `object`, just made with new; it is deleted through StrictResponse.
std::shared_ptr<const StrictResponse> Own(const StrictResponse* object);

// The members of every Reply<R>: the response object (one of R's) and the error.
class ReplyParts {
 public:
  // The response object, as a StrictResponse.
  const std::shared_ptr<const StrictResponse>& response() const { return object_; }
  const std::optional<Error>& error() const { return error_; }

 protected:
  ReplyParts() = default;
  explicit ReplyParts(std::shared_ptr<const StrictResponse> object) : object_(std::move(object)) {}
  explicit ReplyParts(Error error) : error_(std::move(error)) {}

  std::shared_ptr<const StrictResponse> object_;
  std::optional<Error> error_;
};

}  // namespace strict_internal

// What a strict operation gives back: a response object of the operation (R is its
// OpResponseObject interface), an error, both, or neither. An error always wins: a response object
// that comes with it is never written. Neither: nothing is written and the server answers 200 with
// an empty body.
template <class R>
class Reply : public strict_internal::ReplyParts {
 public:
  Reply() = default;
  // The response object writes itself.
  template <class T, std::enable_if_t<std::is_base_of_v<R, T>, int> = 0>
  Reply(T response)  // NOLINT(google-explicit-constructor): `return OpResponse{...};`
      : ReplyParts(strict_internal::Own(static_cast<const R*>(new const T(std::move(response))))) {}
  Reply(std::shared_ptr<const R> object)  // NOLINT(google-explicit-constructor)
      : ReplyParts(std::shared_ptr<const StrictResponse>(object, object.get())) {}
  // A failure: `return Error(...)` or `return Fail(...)`.
  Reply(Error error) : ReplyParts(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  Reply(tl::unexpected<Error> error)                    // NOLINT(google-explicit-constructor)
      : ReplyParts(std::move(error.value())) {}

  // The response object.
  std::shared_ptr<const R> object() const {
    return std::shared_ptr<const R>(object_, static_cast<const R*>(object_.get()));
  }

  // The reply holding `object`, just made with new.
  static Reply Adopt(const R* object) { return Reply(strict_internal::Own(object), 0); }

  // A response object together with an error (as some services give both): the error is
  // answered, the object dropped.
  template <class T, std::enable_if_t<std::is_base_of_v<R, T>, int> = 0>
  static Reply WithError(T response, Error error) {
    Reply r(std::move(response));
    r.error_ = std::move(error);
    return r;
  }

 private:
  Reply(std::shared_ptr<const StrictResponse> object, int) : ReplyParts(std::move(object)) {}
};

// One of two answers of an operation, each made from a text (its {"error": text} variants),
// chosen at run time and handed back as the reply of the operation both belong to:
// `return api::EitherError<Op404JSONResponse, Op500JSONResponse>(missing, text);`.
template <class First, class Second>
class EitherError {
 public:
  EitherError(bool first, std::string text) : first_(first), text_(std::move(text)) {}
  template <class R>
  operator Reply<R>() && {  // NOLINT(google-explicit-constructor)
    if (first_) return First(std::move(text_));
    return Second(std::move(text_));
  }

 private:
  bool first_;
  std::string text_;
};

// What the {"error": text} answer of a status chosen at run time holds (an operation's
// OpErrorJSONResponse derives from it), and its writer.
class AreaErrorAnswer {
 public:
  AreaErrorAnswer(int status, std::string text) : status(status), error(std::move(text)) {}
  virtual ~AreaErrorAnswer() = default;
  Status Write(http::Context& w) const;

  int status;
  std::string error;
};

// The reply of operation R holding `answer` (just made with new, an R and an AreaErrorAnswer).
template <class R, class T>
Reply<R> OwnErrorAnswer(T* answer) {
  return Reply<R>::Adopt(static_cast<const R*>(answer));
}

// One of the two range answers of an operation (its Op4XXJSONResponse and Op5XXJSONResponse
// {"error": text} variants), chosen by the status: `return api::EitherStatus<Op4XXJSONResponse,
// Op5XXJSONResponse>(status, text);`. A status below 500 is the first's.
template <class Refusal, class Failure>
class EitherStatus {
 public:
  EitherStatus(int status, std::string text) : status_(status), text_(std::move(text)) {}
  template <class R>
  operator Reply<R>() && {  // NOLINT(google-explicit-constructor)
    if (status_ < 500) return Refusal(status_, std::move(text_));
    return Failure(status_, std::move(text_));
  }

 private:
  int status_;
  std::string text_;
};

// The untyped shapes every strict call passes through. A handler function takes the request's
// context and the request object (an OpRequestObject inside std::any) and gives the response (a
// std::shared_ptr<const StrictResponse> holding an OpResponseObject, inside std::any, or nothing)
// and an error.
struct StrictOutcome {
  std::any response;
  std::optional<Error> error;
};
using StrictHandlerFunc = std::function<StrictOutcome(http::Context& ctx, std::any request)>;
using StrictMiddlewareFunc =
    std::function<StrictHandlerFunc(StrictHandlerFunc next, std::string_view operation_id)>;
using StrictMiddlewares = std::vector<StrictMiddlewareFunc>;

// A readable name of a C++ type, for "unexpected response type: %T".
std::string TypeName(const std::type_info& type);

// Body steps. `type_name` names the body's type in the binder's "Unmarshal type error" messages.

// Required JSON body: every error of the binder is returned; the body is present afterwards (a
// request without a body gives the type's empty value).
template <class T>
Status BindRequiredJson(http::Context& ctx, std::optional<T>& body, std::string_view type_name) {
  T value{};
  VORN_TRY(http::Bind(ctx, value, type_name));
  body = std::move(value);
  return {};
}

// Optional JSON body: as the required one, except that a body holding no value at all ("EOF")
// leaves it absent.
template <class T>
Status BindOptionalJson(http::Context& ctx, std::optional<T>& body, std::string_view type_name) {
  T value{};
  if (auto st = http::Bind(ctx, value, type_name); !st) {
    if (st.error().Is(http::ErrBodyEndOfInput())) {
      body.reset();
      return {};
    }
    return st;
  }
  body = std::move(value);
  return {};
}

// The media types of a body that an area decodes as JSON: any, only a Content-Type that is absent
// or names JSON, only one that begins with application/json (in any case), or as the body binder
// takes them (http::Bind).
enum class AreaMedia { kAny, kJsonOnly, kApplicationJson, kBinder };
bool AreaMediaRefused(const http::Context& ctx, AreaMedia media);

// A body read as the areas' own routes read one: an empty body leaves it absent, any other is
// decoded as JSON when its media type is taken; with kBinder the body binder reads it into the
// type's empty value. False when it is refused or does not decode.
template <class T>
bool DecodeAreaBody(const http::Context& ctx, std::optional<T>& body, std::string_view type_name,
                    AreaMedia media) {
  if (media == AreaMedia::kBinder) {
    T value{};
    if (!http::Bind(ctx, value, type_name)) return false;
    body = std::move(value);
    return true;
  }
  if (ctx.Req().body.empty()) return true;
  if (AreaMediaRefused(ctx, media)) return false;
  return static_cast<bool>(json::Decode(ctx.Req().body, body, type_name));
}

// Multipart body: the request's multipart reader, or "request Content-Type isn't
// multipart/form-data" / "no multipart boundary param in Content-Type".
Status BindMultipart(http::Context& ctx, std::shared_ptr<http::MultipartReader>& body);

namespace strict_internal {

// The operation's own parts of a call, behind plain function pointers so that one generic chain
// serves every operation. `call` calls the operation with the request object inside `request`;
// `visit` writes `response` when it is the operation's response object, and sets `matched` to
// false when it is another's.
using CallFn = StrictOutcome (*)(void* target, http::Context& ctx, std::any& request);
using VisitFn = Status (*)(void* target, const StrictResponse& response, http::Context& w,
                           bool& matched);

// Steps 3 to 5 with the operation's parts.
Status Run(http::Context& ctx, const StrictMiddlewares& middlewares, std::string_view operation_id,
           std::any request, CallFn call, VisitFn visit, void* target);

// A request object of another type than the operation's: only a middleware can hand one over.
[[noreturn]] void UnexpectedRequest(std::string_view operation_id, const std::any& request);

// The outcome of a reply.
StrictOutcome Outcome(ReplyParts&& reply);

// The parts of one operation: R its response object interface, Request its request object, Call
// what `call(CallContext, Request)` gives a Reply<R> with.
template <class R, class Request, class Call>
struct Operation {
  Call& call;
  Status (R::*visit)(http::Context&) const;
  std::string_view operation_id;

  static StrictOutcome Invoke(void* t, http::Context& c, std::any& req) {
    Operation& self = *static_cast<Operation*>(t);
    auto* typed = std::any_cast<Request>(&req);
    if (typed == nullptr) UnexpectedRequest(self.operation_id, req);
    return Outcome(self.call(CallContextOf(c), std::move(*typed)));
  }
  static Status Visit(void* t, const StrictResponse& response, http::Context& w, bool& matched) {
    const auto* object = dynamic_cast<const R*>(&response);
    matched = object != nullptr;
    if (object == nullptr) return {};
    return (object->*(static_cast<Operation*>(t)->visit))(w);
  }
};

}  // namespace strict_internal

// Steps 3 to 5 for one operation. `call(CallContext, Request)` gives a Reply<R>; `visit` is the
// operation's Visit method of R.
template <class R, class Request, class Call>
Status Dispatch(http::Context& ctx, const StrictMiddlewares& middlewares,
                std::string_view operation_id, Request request, Call&& call,
                Status (R::*visit)(http::Context&) const) {
  using Op = strict_internal::Operation<R, Request, std::remove_reference_t<Call>>;
  Op op{call, visit, operation_id};
  return strict_internal::Run(ctx, middlewares, operation_id, std::any(std::move(request)),
                              &Op::Invoke, &Op::Visit, &op);
}

// Steps 3 to 5 for an operation that no slot of the composite supplies (the composite answers
// every such call with kErrUnimplemented): the middlewares run with the operation id around a call
// that fails with kErrUnimplemented, and the request object is not built.
Status Unsupplied(http::Context& ctx, const StrictMiddlewares& middlewares,
                  std::string_view operation_id);

// Writers.

// A JSON answer: "Content-Type: application/json", the status, then the document and one newline.
// The document is encoded in full first, so an encoding failure is returned before anything is
// written and is answered like every other error (status 400 and its message), never as a status
// with an empty body.
Status WriteJsonDocument(http::Context& w, int status, std::string document);

template <class T>
Status WriteJson(http::Context& w, int status, const T& value) {
  using json::ToJson;
  json::Writer jw;
  VORN_TRY(ToJson(jw, value));
  return WriteJsonDocument(w, status, jw.Take());
}

// A status without a body; no header is set.
Status WriteEmpty(http::Context& w, int status);

}  // namespace vorn::api
