#include "src/shell/assets.hpp"

#include <gtest/gtest.h>

#include "src/shell/config.hpp"
#include "src/shell/testing/shell_test_util.hpp"

namespace vorn::shell {

// Generated at build time from testdata/assets.
const AssetTable& TestAssets();

namespace {

TEST(ShellAssets, RequestPathsBecomeKeys) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index.html", "/index.html"},
      {"/assets/app.js?v=2#top", "/assets/app.js"},
      {"/ui/brokers/", "/ui/brokers"},
      {"/fonts/Inter%20Bold.ttf", "/fonts/Inter Bold.ttf"},
      {"/bad%zzescape", "/bad%zzescape"},
      {"///", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(AssetKeyFromPath(c.path), c.key) << c.path;
}

TEST(ShellAssets, LookupFallsBackToTheMainPage) {
  const AssetTable& t = TestAssets();
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},
      {"/loading.html", "/loading.html"},
      {"/assets/style.css", "/assets/style.css"},
      {"/page", "/page.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/ui/kafka/topics?page=2", "/index.html"},
      {"/fonts/Inter-VariableFont_opsz,wght.ttf", "/fonts/Inter-VariableFont_opsz,wght.ttf"},
  };
  for (const auto& c : cases) {
    const AssetEntry* e = ResolveAsset(t, c.path);
    ASSERT_NE(e, nullptr) << c.path;
    EXPECT_EQ(e->key, c.key) << c.path;
  }
  EXPECT_EQ(t.Find("/missing"), nullptr);
  EXPECT_EQ(t.Find("index.html"), nullptr);  // keys carry their leading "/"
}

TEST(ShellAssets, ContentIsStoredCompressedAndServedWhole) {
  const AssetTable& t = TestAssets();
  const std::string dir = VORN_TEST_ASSET_DIR;
  for (const char* key : {"/assets/app.js", "/robots.txt", "/data.bin", "/docs/index.html"}) {
    const AssetEntry* e = t.Find(key);
    ASSERT_NE(e, nullptr) << key;
    auto body = ReadAsset(t, *e);
    ASSERT_TRUE(body) << body.error().Text();
    EXPECT_EQ(*body, testing::ReadFile(dir + key)) << key;
  }
  EXPECT_EQ(t.entries.size(), 10u);
}

TEST(ShellAssets, MimeTypes) {
  struct Case {
    const char* key;
    const char* mime;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/a/b.js", "text/javascript"},
      {"/s.CSS", "text/css"},
      {"/manifest.json", "application/json"},
      {"/i.svg", "image/svg+xml"},
      {"/g.png", "image/png"},
      {"/installer.bmp", "image/bmp"},
      {"/f.ttf", "font/ttf"},
      {"/robots.txt", "text/plain"},
      {"/pkg-scripts/postinstall", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(MimeTypeFor(c.key), c.mime) << c.key;
}

TEST(ShellAssets, PagesCarryThePolicyWithScriptHashes) {
  const AssetTable& t = TestAssets();
  EXPECT_EQ(t.script_hashes.size(), 2u);  // one per ".js" file
  auto served = ServeAsset(t, "/ui/somewhere", ContentSecurityPolicy(21820));
  ASSERT_TRUE(served) << served.error().Text();
  EXPECT_EQ(served->key, "/index.html");
  EXPECT_EQ(served->mime, "text/html");
  ASSERT_TRUE(served->content_security_policy);
  const std::string& csp = *served->content_security_policy;
  EXPECT_EQ(csp.rfind("default-src 'self'; style-src 'self' 'unsafe-inline'; img-src", 0), 0u)
      << csp;
  EXPECT_NE(csp.find("; script-src 'self' "), std::string::npos);
  // app.js, and the page's inline script.
  EXPECT_NE(csp.find("'sha256-b0wRP1l0lEIqepjFcKQDB8dAOfMM9dfLe8+hte1QwXg='"), std::string::npos);
  EXPECT_NE(csp.find("'sha256-bsFP7VoPlcncoSZQHTq6uRX0ywYyevwiaxtPfPtZIm0='"), std::string::npos);
  // Inline styles are admitted by the policy itself: no nonce, which would switch that off.
  EXPECT_EQ(csp.find("'nonce-"), std::string::npos);
  EXPECT_EQ(served->body.find(kStyleNoncePlaceholder), std::string::npos);

  auto style = ServeAsset(t, "/assets/style.css", ContentSecurityPolicy(21820));
  EXPECT_EQ(style->mime, "text/css");
  EXPECT_FALSE(style->content_security_policy);
}

TEST(ShellAssets, StrictStylePolicyGetsAFreshNoncePerResponse) {
  const AssetTable& t = TestAssets();
  const std::vector<std::string> strict = {"default-src 'self'", "style-src 'self'"};
  auto served = ServeAsset(t, "/", strict);
  ASSERT_TRUE(served);
  const std::string& csp = *served->content_security_policy;
  auto at = csp.find("style-src 'self' 'nonce-");
  ASSERT_NE(at, std::string::npos) << csp;
  at += std::string("style-src 'self' 'nonce-").size();
  const std::string nonce = csp.substr(at, csp.find('\'', at) - at);
  EXPECT_NE(served->body.find("<style nonce=\"" + nonce + "\">"), std::string::npos)
      << served->body;
  auto again = ServeAsset(t, "/", strict);
  EXPECT_EQ(again->content_security_policy->find(nonce), std::string::npos);
  // A page without inline styles gets none.
  auto loading = ServeAsset(t, "/loading.html", strict);
  EXPECT_EQ(loading->content_security_policy->find("'nonce-"), std::string::npos);
}

TEST(ShellAssets, TheShellEmbedsBothPages) {
  const AssetTable& t = EmbeddedAssets();
  for (const char* key : {"/loading.html", "/index.html"}) {
    const AssetEntry* e = t.Find(key);
    ASSERT_NE(e, nullptr) << key;
    auto body = ReadAsset(t, *e);
    ASSERT_TRUE(body);
    EXPECT_NE(body->find("<html"), std::string::npos);
  }
#if VORN_EMBEDS_INTERFACE
  // The interface's build, not the stand-in pages: its manifest and emblem, and one script hash
  // for each of its many scripts.
  EXPECT_NE(t.Find("/manifest.json"), nullptr);
  EXPECT_NE(t.Find("/favicon/icon.png"), nullptr);
  size_t scripts = 0;
  for (const AssetEntry& e : t.entries) scripts += e.key.ends_with(".js") ? 1 : 0;
  EXPECT_GT(scripts, 10u);
  EXPECT_EQ(t.script_hashes.size(), scripts);
#endif
}

}  // namespace
}  // namespace vorn::shell
