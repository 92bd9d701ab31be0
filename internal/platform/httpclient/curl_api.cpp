#include "internal/platform/httpclient/curl_api.hpp"

#include "internal/platform/base/shared_library.hpp"

namespace vorn::httpclient {
namespace {

CurlApi api;

}  // namespace

Result<const CurlApi*> LoadCurl() {
  return LoadOnce(
      api, "libcurl.so.4", "HTTP client",
      [](const SharedLibrary& lib, CurlApi& a) -> Status {
#define VORN_CURL_BIND(name) VORN_TRY(lib.Bind("curl_" #name, a.name));
        VORN_CURL_FUNCTIONS(VORN_CURL_BIND)
#undef VORN_CURL_BIND
        return {};
      },
      [](const CurlApi& a) -> Status {
        if (CURLcode rc = a.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
          return Failf("set up libcurl: {}", a.easy_strerror(rc));
        }
        return {};
      });
}

const CurlApi& Curl() { return api; }

}  // namespace vorn::httpclient
