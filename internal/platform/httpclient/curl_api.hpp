// The functions of libcurl this program calls, looked up in the library when the first request
// needs it: the program does not link libcurl, so neither it nor its own dependencies (GnuTLS,
// Kerberos, LDAP, ...) are loaded at start-up.
#pragma once

#include <curl/curl.h>

#include "internal/platform/base/error.hpp"

namespace vorn::httpclient {

// X(name) for each function curl_<name> called.
// clang-format off
#define VORN_CURL_FUNCTIONS(X) X(global_init) X(easy_init) X(easy_setopt) X(easy_getinfo) \
  X(easy_perform) X(easy_cleanup) X(easy_strerror) X(share_init) X(share_setopt) X(share_cleanup) \
  X(multi_init) X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_info_read) \
  X(multi_poll) X(multi_wakeup) X(multi_cleanup) X(slist_append) X(slist_free_all) X(mime_init) \
  X(mime_addpart) X(mime_name) X(mime_filedata) X(mime_data) X(mime_filename) X(mime_type) \
  X(mime_free) X(url) X(url_set) X(url_get) X(url_strerror) X(url_cleanup) X(free)
// clang-format on

struct CurlApi {
#define VORN_CURL_SLOT(name) decltype(&curl_##name) name = nullptr;
  VORN_CURL_FUNCTIONS(VORN_CURL_SLOT)
#undef VORN_CURL_SLOT
};

// Opens libcurl and sets it up (curl_global_init) on the first call, from any thread; later calls
// return the same outcome. Fails with "HTTP client: load libcurl.so.4: ..." when the library is
// missing.
Result<const CurlApi*> LoadCurl();

// The functions of the library LoadCurl opened: only for code that holds something LoadCurl's
// functions made.
const CurlApi& Curl();

}  // namespace vorn::httpclient
