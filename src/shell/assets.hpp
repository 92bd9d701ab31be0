// The interface's files compiled into the shell: a read-only, brotli-compressed table looked up
// through a perfect hash, and the answers the shell's URI scheme gives for a request path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::shell {

// Placeholder written into inline style elements at build time; each response replaces it with a
// fresh nonce.
inline constexpr std::string_view kStyleNoncePlaceholder = "__VORN_STYLE_NONCE__";

struct AssetEntry {
  std::string_view key;        // "/index.html"
  uint64_t offset;             // of the compressed bytes in the blob
  uint64_t size;               // compressed
  uint64_t raw_size;           // decompressed
  uint32_t first_inline_hash;  // into AssetTable::inline_script_hashes
  uint32_t inline_hash_count;
  bool has_style_nonce;
};

struct AssetTable {
  std::span<const unsigned char> blob;
  std::span<const AssetEntry> entries;
  std::span<const uint32_t> displacements;  // two per bucket
  uint64_t seed = 0;
  std::span<const std::string_view> script_hashes;         // one per ".js" file
  std::span<const std::string_view> inline_script_hashes;  // of HTML pages, see AssetEntry

  const AssetEntry* Find(std::string_view key) const;
};

// The shell's own table, generated at build time from the interface's build output.
const AssetTable& EmbeddedAssets();

// The MIME type for a key's extension; "application/octet-stream" when unknown.
std::string_view MimeTypeFor(std::string_view key);

// The request path as a key: query and fragment cut, percent-escapes decoded, a trailing "/"
// removed, a leading "/" added; empty means "/index.html".
std::string AssetKeyFromPath(std::string_view path);

// The key that answers a request path: the path, the path + ".html", the path + "/index.html",
// then "/index.html"; nullptr when even that is missing.
const AssetEntry* ResolveAsset(const AssetTable& table, std::string_view path);

// Decompresses one entry.
Result<std::string> ReadAsset(const AssetTable& table, const AssetEntry& entry);

struct ServedAsset {
  std::string key;
  std::string mime;
  std::string body;
  std::optional<std::string> content_security_policy;  // HTML pages only
};

// What the URI scheme sends for `path`: the decompressed content and, for an HTML page, the policy
// `csp` (one entry per directive) with the script hashes and the page's style nonce added.
Result<ServedAsset> ServeAsset(const AssetTable& table, std::string_view path,
                               const std::vector<std::string>& csp);

}  // namespace vorn::shell
