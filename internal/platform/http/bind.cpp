#include "internal/platform/http/bind.hpp"

#include <fmt/format.h>

#include <cctype>
#include <charconv>

#include "internal/platform/http/media_type.hpp"
#include "internal/platform/http/multipart.hpp"

namespace vorn::http {

namespace {

bool ContainsChunked(const std::string& te) {
  std::string lower(te);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("chunked") != std::string::npos;
}

// Form values kept in memory when a multipart form is bound.
constexpr std::int64_t kFormMemory = 32 << 20;

}  // namespace

const Error& ErrBodyEndOfInput() {
  static const Error kEof = HttpError(400, "EOF");
  return kEof;
}

bool DeclaresEmptyBody(const Request& req) {
  for (const std::string& te : req.headers.Values("Transfer-Encoding")) {
    if (ContainsChunked(te)) return false;
  }
  if (!req.headers.Has("Content-Length")) return true;
  std::string cl = req.headers.Get("Content-Length");
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), n);
  // The server refuses malformed lengths before a handler runs; a value that still does not read
  // counts as a body to look at.
  return ec == std::errc() && p == cl.data() + cl.size() && n == 0;
}

Result<std::vector<std::pair<std::string, std::string>>> ParseFormText(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::optional<Error> first;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) amp = text.size();
    std::string_view part = text.substr(pos, amp - pos);
    pos = amp + 1;
    if (part.find(';') != std::string_view::npos) {
      if (!first) first = Error("invalid semicolon separator in query");
      continue;
    }
    if (part.empty()) continue;
    size_t eq = part.find('=');
    auto key = QueryUnescape(part.substr(0, eq));
    auto value =
        QueryUnescape(eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1));
    if (!key || !value) {
      if (!first) first = key ? value.error() : key.error();
      continue;
    }
    out.emplace_back(std::move(*key), std::move(*value));
  }
  if (first) return Fail(*first);
  return out;
}

namespace bind_internal {

Result<BodyMedia> BodyMediaOf(const Request& req) {
  if (DeclaresEmptyBody(req)) return BodyMedia::kEmpty;
  const std::string content_type = req.headers.Get("Content-Type");
  std::string_view media = MediaTypeOf(content_type);
  if (media == "application/json") return BodyMedia::kJson;
  if (media == "application/x-www-form-urlencoded" || media == "multipart/form-data") {
    return BodyMedia::kForm;
  }
  return Fail(HttpError(415, "Unsupported Media Type"));
}

Error JsonBodyError(const json::ReadIssue& issue, const Error& cause) {
  using Kind = json::ReadIssue::Kind;
  switch (issue.kind) {
    case Kind::kSyntax:
      return HttpError(
          400, fmt::format("Syntax error: offset={}, error={}", issue.offset, issue.message));
    case Kind::kEndOfInput:
      return issue.empty_input ? ErrBodyEndOfInput() : HttpError(400, "unexpected EOF");
    case Kind::kType:
      return HttpError(400,
                       fmt::format("Unmarshal type error: expected={}, got={}, field={}, offset={}",
                                   issue.expected, issue.got, issue.field, issue.offset));
    case Kind::kNone:
    case Kind::kOther:
      break;
  }
  return HttpError(400, cause.Text());
}

std::vector<std::pair<std::string, std::string>> PathValues(const Context& ctx) {
  return ctx.Params();
}

std::vector<std::pair<std::string, std::string>> QueryValuesOf(const Context& ctx) {
  return ctx.Query().All();
}

bool QueryBindsFor(const Request& req) {
  return req.method == "GET" || req.method == "DELETE" || req.method == "HEAD";
}

Result<std::vector<std::pair<std::string, std::string>>> FormFields(const Context& ctx) {
  const Request& req = ctx.Req();
  std::vector<std::pair<std::string, std::string>> out;
  auto query = ParseFormText(req.raw_query);
  const std::string content_type = req.headers.Get("Content-Type");
  if (MediaTypeOf(content_type) == "multipart/form-data") {
    // The query's values first, then the form's.
    if (!query) return Fail(HttpError(400, query.error().Text()));
    out = std::move(*query);
    auto mt = ParseMediaType(content_type);
    if (!mt || mt->type != "multipart/form-data")
      return Fail(HttpError(400, kErrNotMultipart.Text()));
    const std::string* boundary = mt->Param("boundary");
    if (!boundary) return Fail(HttpError(400, kErrMissingBoundary.Text()));
    MultipartReader reader(req.body, *boundary);
    auto form = reader.ReadForm(kFormMemory);
    if (!form) return Fail(HttpError(400, form.error().Text()));
    for (auto& [name, values] : form->value) {
      for (auto& v : values) out.emplace_back(name, std::move(v));
    }
    return out;
  }
  // An urlencoded body counts for POST, PUT and PATCH, before the query's values.
  if (req.method == "POST" || req.method == "PUT" || req.method == "PATCH") {
    auto body = ParseFormText(req.body);
    if (!body) return Fail(HttpError(400, body.error().Text()));
    out = std::move(*body);
  }
  if (!query) return Fail(HttpError(400, query.error().Text()));
  for (auto& kv : *query) out.push_back(std::move(kv));
  return out;
}

}  // namespace bind_internal

}  // namespace vorn::http
