#include "src/shell/assets.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cctype>

#include <brotli/decode.h>

#include "src/shell/asset_hash.hpp"

namespace vorn::shell {

const AssetEntry* AssetTable::Find(std::string_view key) const {
  if (entries.empty() || displacements.size() < 2) return nullptr;
  const auto n = static_cast<uint32_t>(entries.size());
  const auto buckets = displacements.size() / 2;
  AssetHash h = HashAssetKey(key, seed);
  size_t b = h.bucket_source % buckets;
  uint32_t slot = AssetSlot(h, displacements[2 * b], displacements[2 * b + 1], n);
  const AssetEntry& e = entries[slot];
  return e.key == key ? &e : nullptr;
}

std::string_view MimeTypeFor(std::string_view key) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},       {"htm", "text/html"},     {"js", "text/javascript"},
      {"mjs", "text/javascript"},  {"css", "text/css"},      {"json", "application/json"},
      {"map", "application/json"}, {"svg", "image/svg+xml"}, {"png", "image/png"},
      {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},   {"gif", "image/gif"},
      {"webp", "image/webp"},      {"ico", "image/x-icon"},  {"bmp", "image/bmp"},
      {"ttf", "font/ttf"},         {"otf", "font/otf"},      {"woff", "font/woff"},
      {"woff2", "font/woff2"},     {"txt", "text/plain"},    {"wasm", "application/wasm"},
  };
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  std::string ext(key.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Base64(const unsigned char* data, size_t n) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(data[i + 1]) << 8;
    if (i + 2 < n) v |= data[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back(i + 2 < n ? kAlphabet[v & 63] : '=');
  }
  return out;
}

Result<std::string> FreshNonce() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("no random source");
    }
    got += static_cast<size_t>(n);
  }
  return Base64(bytes, sizeof bytes);
}

void AddSources(std::vector<std::string>& csp, std::string_view directive, std::string_view base,
                const std::vector<std::string_view>& sources) {
  auto it = std::find_if(csp.begin(), csp.end(), [&](const std::string& d) {
    return d == directive ||
           (d.size() > directive.size() && d.compare(0, directive.size(), directive) == 0 &&
            d[directive.size()] == ' ');
  });
  if (it == csp.end()) {
    csp.push_back(fmt::format("{} {}", directive, base));
    it = csp.end() - 1;
  }
  for (auto s : sources) {
    it->push_back(' ');
    it->append(s);
  }
}

bool DirectiveHas(const std::vector<std::string>& csp, std::string_view directive,
                  std::string_view source) {
  for (const auto& d : csp) {
    if (d.compare(0, directive.size(), directive) != 0) continue;
    if (d.size() > directive.size() && d[directive.size()] != ' ') continue;
    size_t at = directive.size();
    while (at < d.size()) {
      size_t end = d.find(' ', at + 1);
      std::string_view word(d.data() + at + 1,
                            (end == std::string::npos ? d.size() : end) - at - 1);
      if (word == source) return true;
      if (end == std::string::npos) break;
      at = end;
    }
  }
  return false;
}

}  // namespace

std::string AssetKeyFromPath(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  std::string decoded;
  decoded.reserve(path.size() + 1);
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = HexValue(path[i + 1]);
      int lo = HexValue(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        decoded.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    decoded.push_back(path[i]);
  }
  while (!decoded.empty() && decoded.back() == '/') decoded.pop_back();
  if (decoded.empty()) return "/index.html";
  if (decoded.front() != '/') decoded.insert(decoded.begin(), '/');
  return decoded;
}

const AssetEntry* ResolveAsset(const AssetTable& table, std::string_view path) {
  const std::string key = AssetKeyFromPath(path);
  for (const std::string& candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (const AssetEntry* e = table.Find(candidate)) return e;
  }
  return nullptr;
}

Result<std::string> ReadAsset(const AssetTable& table, const AssetEntry& entry) {
  if (entry.offset + entry.size > table.blob.size()) return Fail("asset outside the table");
  std::string out(entry.raw_size, '\0');
  size_t out_size = out.size();
  if (entry.raw_size == 0) return out;
  auto rc = BrotliDecoderDecompress(entry.size, table.blob.data() + entry.offset, &out_size,
                                    reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.raw_size) {
    return Failf("asset {} cannot be decompressed", entry.key);
  }
  return out;
}

Result<ServedAsset> ServeAsset(const AssetTable& table, std::string_view path,
                               const std::vector<std::string>& csp) {
  const AssetEntry* entry = ResolveAsset(table, path);
  if (entry == nullptr) return Failf("asset not found: {}", path);
  ServedAsset served;
  served.key = std::string(entry->key);
  served.mime = std::string(MimeTypeFor(entry->key));
  VORN_ASSIGN_OR_RETURN(served.body, ReadAsset(table, *entry));
  if (served.mime != "text/html") return served;

  std::vector<std::string> policy = csp;
  std::vector<std::string_view> scripts(table.script_hashes.begin(), table.script_hashes.end());
  for (uint32_t i = 0; i < entry->inline_hash_count; ++i) {
    scripts.push_back(table.inline_script_hashes[entry->first_inline_hash + i]);
  }
  AddSources(policy, "script-src", "'self'", scripts);
  if (entry->has_style_nonce) {
    VORN_ASSIGN_OR_RETURN(std::string nonce, FreshNonce());
    std::string& body = served.body;
    for (size_t at = body.find(kStyleNoncePlaceholder); at != std::string::npos;
         at = body.find(kStyleNoncePlaceholder, at + nonce.size())) {
      body.replace(at, kStyleNoncePlaceholder.size(), nonce);
    }
    // A nonce in the policy switches 'unsafe-inline' off for the whole page, which would block
    // the style elements the interface's scripts insert at run time; where inline styles are
    // admitted anyway, the nonce stays out of the policy.
    if (!DirectiveHas(policy, "style-src", "'unsafe-inline'")) {
      std::string source = fmt::format("'nonce-{}'", nonce);
      AddSources(policy, "style-src", "'self'", {source});
    }
  }
  served.content_security_policy = fmt::format("{}", fmt::join(policy, "; "));
  return served;
}

}  // namespace vorn::shell
