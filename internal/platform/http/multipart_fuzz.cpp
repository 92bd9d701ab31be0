// Multipart bodies come from clients as they are: the reader ends on every body, its parts are
// views inside the body, a failure stays final, and no file name it gives names a folder.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "internal/platform/http/multipart.hpp"

namespace {

void CheckFileName(const std::string& name) {
  FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\\') == std::string::npos);
  FUZZ_CHECK(name != "." && name != "..");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorn::http;
  if (size == 0) return 0;
  static const char* kBoundaries[] = {"b", "XyZ", "----WebKitFormBoundary7MA4YWxkTrZu0gW", " q "};
  const std::string boundary = kBoundaries[data[0] % 4];
  std::string_view body = vorn::fuzz::Text(data + 1, size - 1);
  const MultipartLimits limits{40, 512, 200};

  MultipartReader r(body, boundary, limits);
  bool failed = false;
  for (int i = 0; i <= 50; ++i) {
    auto p = r.NextPart();
    if (!p) {
      failed = true;
      break;
    }
    if (!*p) break;
    std::string_view d = (*p)->Data();
    FUZZ_CHECK(d.empty() || (d.data() >= body.data() && d.data() + d.size() <= body.data() + body.size()));
    CheckFileName((*p)->FileName());
    (void)(*p)->FormName();
    FUZZ_CHECK(i < 50);  // the part limit ends the body before this
  }
  if (failed) FUZZ_CHECK(!r.NextPart());

  // A whole form, every file small enough to stay in memory.
  MultipartReader whole(body, boundary, limits);
  if (auto form = whole.ReadForm(1 << 20)) {
    for (const auto& [name, files] : form->file) {
      for (const auto& f : files) {
        CheckFileName(f.FileName());
        FUZZ_CHECK(f.InMemory());
        auto content = f.Open();
        FUZZ_CHECK(content && static_cast<std::int64_t>(content->size()) == f.Size());
      }
    }
  }
  return 0;
}
