#include "internal/platform/http/multipart.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/platform/http/media_type.hpp"

namespace vorn::http {
namespace {

TEST(MediaTypeTest, ParsesTypesAndParameters) {
  auto mt = ParseMediaType(
      "Multipart/Form-Data ; Boundary=\"a b;c\"; charset=utf-8; title*=UTF-8''%e2%82%ac%20x;");
  ASSERT_TRUE(mt) << mt.error().Text();
  EXPECT_EQ(mt->type, "multipart/form-data");
  ASSERT_NE(mt->Param("boundary"), nullptr);
  EXPECT_EQ(*mt->Param("boundary"), "a b;c");
  EXPECT_EQ(*mt->Param("charset"), "utf-8");
  EXPECT_EQ(*mt->Param("title"), "\xE2\x82\xAC x");
  EXPECT_EQ(mt->Param("missing"), nullptr);

  auto disp = ParseMediaType(R"(form-data; name="f"; filename="C:\dir\a.txt")");
  ASSERT_TRUE(disp) << disp.error().Text();
  EXPECT_EQ(disp->type, "form-data");
  EXPECT_EQ(*disp->Param("filename"), "C:\\dir\\a.txt") << "a backslash before a letter stays";

  struct Case {
    const char* value;
    const char* error;
  };
  for (const Case& c : {
           Case{"", "mime: no media type"},
           Case{"; a=b", "mime: no media type"},
           Case{"text plain", "mime: expected slash after first token"},
           Case{"text/", "mime: expected token after slash"},
           Case{"text/plain/x", "mime: unexpected content after media subtype"},
           Case{"text/plain; a", "mime: invalid media parameter"},
           Case{"text/plain; a=\"open", "mime: invalid media parameter"},
           Case{"text/plain; a=1; A=2", "mime: duplicate parameter name"},
       }) {
    auto r = ParseMediaType(c.value);
    ASSERT_FALSE(r) << c.value;
    EXPECT_EQ(r.error().Text(), c.error) << c.value;
  }
  EXPECT_EQ(MediaTypeOf("  application/json ; charset=utf-8"), "application/json");
  EXPECT_EQ(MediaTypeOf("Application/JSON"), "Application/JSON");
}

std::string Body(std::string_view nl) {
  std::string b;
  auto line = [&](std::string_view s) {
    b.append(s);
    b.append(nl);
  };
  line("preamble that is skipped");
  line("--XyZ");
  line("Content-Disposition: form-data; name=\"comment\"");
  line("");
  line("first line");
  b.append("--XyZa and x--XyZ are not boundaries");
  b.append(nl);
  line("--XyZ");
  line("Content-Disposition: form-data;");
  line("  name=\"file\"; filename=\"../../etc/passwd\"");
  line("Content-Type: text/plain");
  line("");
  b.append("file\r\ncontent");
  b.append(nl);
  line("--XyZ");
  line("Content-Disposition: form-data; name=\"empty\"");
  line("");
  line("--XyZ--");
  line("epilogue");
  return b;
}

TEST(MultipartReaderTest, ReadsPartsWithEitherLineEnd) {
  for (std::string_view nl : {std::string_view("\r\n"), std::string_view("\n")}) {
    std::string body = Body(nl);
    MultipartReader r(body, "XyZ");
    auto p1 = r.NextPart();
    ASSERT_TRUE(p1 && *p1) << (p1 ? "no part" : p1.error().Text());
    EXPECT_EQ((*p1)->FormName(), "comment");
    EXPECT_FALSE((*p1)->HasFileName());
    EXPECT_EQ((*p1)->Data(),
              std::string("first line") + std::string(nl) + "--XyZa and x--XyZ are not boundaries");

    auto p2 = r.NextPart();
    ASSERT_TRUE(p2 && *p2) << (p2 ? "no part" : p2.error().Text());
    EXPECT_EQ((*p2)->FormName(), "file") << "a folded header line continues the value";
    EXPECT_EQ((*p2)->FileName(), "passwd") << "a client's path is cut to its last element";
    EXPECT_EQ((*p2)->Header().Get("content-type"), "text/plain");
    EXPECT_EQ((*p2)->Data(), "file\r\ncontent");

    auto p3 = r.NextPart();
    ASSERT_TRUE(p3 && *p3) << (p3 ? "no part" : p3.error().Text());
    EXPECT_EQ((*p3)->FormName(), "empty");
    EXPECT_EQ((*p3)->Data(), "");

    for (int i = 0; i < 2; ++i) {
      auto end = r.NextPart();
      ASSERT_TRUE(end) << end.error().Text();
      EXPECT_FALSE(*end) << "nothing after the closing boundary";
    }
  }
}

TEST(MultipartReaderTest, FailuresAreWordedAndFinal) {
  struct Case {
    std::string body;
    std::string error;
    MultipartLimits limits;
  };
  MultipartLimits two_parts;
  two_parts.max_parts = 2;
  MultipartLimits small_header;
  small_header.max_header_bytes = 40;
  const std::string part = "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n";
  for (const Case& c : {
           Case{"", "multipart: NextPart: EOF", {}},
           Case{"no boundary at all\r\n", "multipart: NextPart: EOF", {}},
           Case{"--b\r\nContent-Disposition: form-data\r\n\r\nnever closed",
                "multipart: NextPart: unexpected EOF",
                {}},
           Case{"--b\r\nContent-Disposition: form-data", "multipart: NextPart: unexpected EOF", {}},
           Case{"--b\r\nno colon here\r\n\r\nx\r\n--b--",
                "malformed MIME header line: no colon here",
                {}},
           Case{part + part + part + "--b--", kErrMessageTooLarge.Text(), two_parts},
           Case{part + "--b--", kErrMessageTooLarge.Text(), small_header},
       }) {
    MultipartReader r(c.body, "b", c.limits);
    Result<std::optional<Part>> got;
    do {
      got = r.NextPart();
    } while (got && *got);
    ASSERT_FALSE(got) << c.body;
    EXPECT_EQ(got.error().Text(), c.error) << c.body;
    auto again = r.NextPart();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().Text(), c.error);
  }
}

TEST(MultipartReaderTest, FormKeepsSmallFilesInMemoryAndRemovesTemporaryFiles) {
  std::string big(5000, 'z');
  std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\none\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\ntwo\r\n"
      "--b\r\nContent-Disposition: attachment; name=\"ignored\"\r\n\r\n?\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"small.txt\"\r\n\r\nsmall\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"big.bin\"\r\n\r\n" +
      big + "\r\n--b--\r\n";
  std::filesystem::path temp_path;
  {
    MultipartReader r(body, "b");
    auto form = r.ReadForm(1000);
    ASSERT_TRUE(form) << form.error().Text();
    EXPECT_EQ(form->value["v"], (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(form->value.count("ignored"), 0u);
    ASSERT_EQ(form->file["f"].size(), 2u);
    const FileHeader& small = form->file["f"][0];
    const FileHeader& large = form->file["f"][1];
    EXPECT_TRUE(small.InMemory());
    EXPECT_EQ(small.FileName(), "small.txt");
    EXPECT_EQ(*small.Open(), "small");
    EXPECT_FALSE(large.InMemory()) << "beyond the memory budget";
    EXPECT_EQ(large.Size(), 5000);
    auto content = large.Open();
    ASSERT_TRUE(content) << content.error().Text();
    EXPECT_EQ(*content, big);

    // The temporary file is the only "multipart-" file that this form made.
    FileHeader copy = large;
    form->RemoveAll();
    ASSERT_TRUE(copy.Open()) << "a copy keeps the file";
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
      if (e.path().filename().string().rfind("multipart-", 0) == 0) {
        std::error_code ec;
        if (std::filesystem::file_size(e.path(), ec) == 5000) temp_path = e.path();
      }
    }
    ASSERT_FALSE(temp_path.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(temp_path)) << "removed with the last file header";

  std::string values = "--b\r\nContent-Disposition: form-data; name=\"v\"\r\n\r\n" +
                       std::string(600, 'a') + "\r\n--b--";
  MultipartReader r(values, "b");
  auto form = r.ReadForm(-(std::int64_t{10} << 20) + 500);
  ASSERT_FALSE(form);
  EXPECT_TRUE(form.error().Is(kErrMessageTooLarge));
}

TEST(MultipartReaderTest, RequestReaderNeedsMultipartTypeAndBoundary) {
  struct Case {
    const char* content_type;  // nullptr: no header
    const char* error;         // nullptr: a reader
  };
  for (const Case& c : {
           Case{nullptr, "request Content-Type isn't multipart/form-data"},
           Case{"application/json", "request Content-Type isn't multipart/form-data"},
           Case{"multipart/form-data; boundary", "request Content-Type isn't multipart/form-data"},
           Case{"multipart/form-data", "no multipart boundary param in Content-Type"},
           Case{"MULTIPART/Mixed; boundary=b", nullptr},
           Case{"multipart/form-data; boundary=\"b\"", nullptr},
       }) {
    Request req;
    if (c.content_type) req.headers.Set("Content-Type", c.content_type);
    req.body = "--b\r\n\r\nx\r\n--b--";
    Context ctx(std::move(req));
    auto r = RequestMultipartReader(ctx);
    if (c.error) {
      ASSERT_FALSE(r) << c.content_type;
      EXPECT_EQ(r.error().Text(), c.error);
    } else {
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_EQ((*r)->Boundary(), "b");
      auto p = (*r)->NextPart();
      ASSERT_TRUE(p && *p);
      EXPECT_EQ((*p)->Data(), "x");
    }
  }
}

}  // namespace
}  // namespace vorn::http
