// Path and query values are bound as the client wrote them. What binds as a number, a truth value
// or a point in time writes back to a text that binds the same; a query binds or is refused with
// the parameter's 400 error, whatever it holds.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "pkg/api/binding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn;
  std::string_view text = fuzz::Text(data, size);
  if (auto n = api::ParseInteger(text)) {
    auto back = api::ParseInteger(std::to_string(*n));
    FUZZ_CHECK(back && *back == *n);
  }
  if (auto b = api::ParseBoolean(text)) {
    auto back = api::ParseBoolean(*b ? "true" : "false");
    FUZZ_CHECK(back && *back == *b);
  }
  if (auto t = api::ParseDateTimeOrDate(text)) {
    auto back = api::ParseDateTimeOrDate(FormatRFC3339(*t));
    FUZZ_CHECK(back && back->instant == t->instant);
  }

  http::Request req;
  req.method = "GET";
  req.path = "/core/things";
  req.raw_query = std::string(text);
  http::Context ctx(std::move(req));
  const http::QueryValues& q = api::QueryOf(ctx);
  auto is_400 = [](const Status& st) {
    return st || (http::IsHttpError(st.error()) && st.error().FindCode() == 400 &&
                  st.error().Text().rfind("Invalid format for parameter ", 0) == 0);
  };
  std::optional<std::int64_t> page;
  std::optional<bool> flag;
  std::optional<Time> since;
  std::optional<std::vector<std::int64_t>> ids;
  std::string name;
  FUZZ_CHECK(is_400(api::BindQuery(q, "page", page)));
  FUZZ_CHECK(is_400(api::BindQuery(q, "flag", flag)));
  FUZZ_CHECK(is_400(api::BindQuery(q, "since", since)));
  FUZZ_CHECK(is_400(api::BindQuery(q, "id", ids)));
  FUZZ_CHECK(is_400(api::BindQuery(q, "name", name)));
  return 0;
}
