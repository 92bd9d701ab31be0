// Paths come from users' parameter definitions and documents from remote servers: evaluating
// any path over any document must end within the limits, with a selection or an error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "internal/platform/jsonpath/jsonpath.hpp"

#define JSONPATH_FUZZ_CHECK(cond)                                                     \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "check failed at %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

namespace {

constexpr std::string_view kDefaultDocument = R"({"a": [1, "x", {"b": true, "c": null}],
  "d": {"e": [2.5, -3], "f": "g"}, "h": []})";

}  // namespace

// The input is a path, a line feed, and a JSON document (a small fixed one when there is none).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  std::string_view path = in.substr(0, nl);
  std::string_view doc_text = nl == std::string_view::npos ? kDefaultDocument : in.substr(nl + 1);
  auto doc = vorn::jsonpath::ParseDocument(doc_text);
  if (!doc) return 0;
  auto sel = vorn::jsonpath::Select(path, *doc);
  if (!sel) {
    JSONPATH_FUZZ_CHECK(sel.error().Text().rfind("jsonpath: ", 0) == 0);
    return 0;
  }
  JSONPATH_FUZZ_CHECK(sel->multiple || sel->nodes.size() == 1);
  JSONPATH_FUZZ_CHECK(sel->nodes.size() <= vorn::jsonpath::kMaxSelected);
  auto copy = vorn::jsonpath::Evaluate(path, *doc);
  if (copy && sel->multiple) JSONPATH_FUZZ_CHECK(copy->items().size() == sel->nodes.size());
  return 0;
}
