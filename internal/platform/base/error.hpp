// Errors as values: a text, an optional wrapped cause, and an identity for sentinel errors.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <tl/expected.hpp>

namespace vorn {

class Error {
 public:
  Error() : Error(std::string("unknown error")) {}
  explicit Error(std::string text) : node_(std::make_shared<Node>(Node{std::move(text), {}, nullptr, 0})) {}

  // A sentinel: an error that callers test for with Is(). Define once, e.g.
  //   inline const Error kErrNotFound = Error::Sentinel("scenario not found");
  static Error Sentinel(std::string text) {
    Error e(std::move(text));
    e.node_->kind = e.node_.get();
    return e;
  }

  // "prefix: cause", with the cause kept for Is() and Cause().
  static Error Wrap(std::string_view prefix, const Error& cause) {
    Error e(fmt::format("{}: {}", prefix, cause.Text()));
    e.node_->cause = cause.node_;
    return e;
  }

  // An error with its own text that wraps `cause`, for the forms that put the cause first
  // ("duplicate parameter key: ID"): Is() and Cause() see the cause.
  static Error WrapWith(const Error& cause, std::string text) {
    Error e(std::move(text));
    e.node_->cause = cause.node_;
    return e;
  }

  // An error with a code attached (an HTTP status, an SQLite result code, ...). The text is what it
  // prints; the code is for the layer that knows what it means.
  static Error WithCode(int code, std::string text) {
    Error e(std::move(text));
    e.node_->code = code;
    return e;
  }

  const std::string& Text() const { return node_->text; }
  int Code() const { return node_->code; }

  // The wrapped cause, or an empty result for a leaf error.
  bool HasCause() const { return node_->cause != nullptr; }
  Error Cause() const { return HasCause() ? Error(node_->cause) : *this; }

  // The innermost error of the chain.
  Error Root() const {
    std::shared_ptr<const Node> n = node_;
    while (n->cause) n = n->cause;
    return Error(n);
  }

  // True when this error or any error it wraps is `target` (same sentinel, or the very same error).
  bool Is(const Error& target) const {
    for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
      if (n == target.node_.get()) return true;
      if (target.node_->kind != nullptr && n->kind == target.node_->kind) return true;
    }
    return false;
  }

  // The first code found along the chain, or 0.
  int FindCode() const {
    for (const Node* n = node_.get(); n != nullptr; n = n->cause.get()) {
      if (n->code != 0) return n->code;
    }
    return 0;
  }

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Node> cause;
    const void* kind;
    int code;
  };
  explicit Error(std::shared_ptr<const Node> n) : node_(std::const_pointer_cast<Node>(std::move(n))) {}

  std::shared_ptr<Node> node_;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> Fail(Error e) { return tl::unexpected<Error>(std::move(e)); }
inline tl::unexpected<Error> Fail(std::string text) { return tl::unexpected<Error>(Error(std::move(text))); }
template <class... Args>
tl::unexpected<Error> Failf(fmt::format_string<Args...> f, Args&&... args) {
  return tl::unexpected<Error>(Error(fmt::format(f, std::forward<Args>(args)...)));
}
inline tl::unexpected<Error> FailWrap(std::string_view prefix, const Error& cause) {
  return tl::unexpected<Error>(Error::Wrap(prefix, cause));
}

// The one error of work ended by its stop token (a call's, a run's, the service's): every layer
// returns it, or wraps it, so that callers tell a cancellation from a failure with Is().
inline const Error kErrCanceled = Error::Sentinel("context canceled");

// Go-style quoting of a text as "%q" prints it: double quotes, backslash escapes for quotes,
// backslashes, control characters and invalid UTF-8.
std::string Quote(std::string_view s);

}  // namespace vorn

// Returns the error of `expr` (a Result or Status) from the enclosing function.
#define VORN_TRY(expr)                                                   \
  do {                                                                   \
    auto&& vorn_try_r_ = (expr);                                         \
    if (!vorn_try_r_) return ::vorn::Fail(std::move(vorn_try_r_).error()); \
  } while (0)

#define VORN_CONCAT_INNER_(a, b) a##b
#define VORN_CONCAT_(a, b) VORN_CONCAT_INNER_(a, b)
// VORN_ASSIGN_OR_RETURN(auto v, Compute()); assigns the value or returns the error.
#define VORN_ASSIGN_OR_RETURN(lhs, expr) \
  VORN_ASSIGN_OR_RETURN_IMPL_(VORN_CONCAT_(vorn_aor_, __LINE__), lhs, expr)
#define VORN_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr)        \
  auto tmp = (expr);                                       \
  if (!tmp) return ::vorn::Fail(std::move(tmp).error());   \
  lhs = std::move(*tmp)
