// Build step: packs a folder of interface files into the shell's asset table. Every file is
// brotli-compressed into one blob that the generated source embeds with .incbin; the source holds
// the perfect-hash table, the SHA-256 hashes of the scripts and the inline-script hashes of each
// HTML page, ready for a content security policy.
//
//   vorn_asset_pack <input folder> <output .cpp> <output blob> <function name> [brotli quality]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "internal/platform/base/hex.hpp"
#include "src/shell/asset_hash.hpp"
#include "src/shell/assets.hpp"

namespace fs = std::filesystem;
using vorn::shell::AssetHash;
using vorn::shell::AssetSlot;
using vorn::shell::HashAssetKey;

namespace {

struct Packed {
  std::string key;
  std::string raw;
  std::string compressed;
  std::vector<std::string> inline_hashes;
  bool style_nonce = false;
  uint64_t offset = 0;
};

[[noreturn]] void Die(const std::string& why) {
  std::cerr << "vorn_asset_pack: " << why << "\n";
  std::exit(1);
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) Die("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string CspHash(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

std::string HexDigest(std::string_view data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return vorn::HexText(digest);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Hashes the bodies of inline <script> elements and gives inline <style> elements the nonce
// placeholder.
void ScanHtml(Packed& p) {
  std::string lower = Lower(p.raw);
  size_t at = 0;
  while ((at = lower.find("<script", at)) != std::string::npos) {
    size_t tag_end = lower.find('>', at);
    if (tag_end == std::string::npos) break;
    std::string_view tag(lower.data() + at, tag_end - at);
    size_t close = lower.find("</script", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string_view::npos &&
        tag.find("\nsrc=") == std::string_view::npos) {
      p.inline_hashes.push_back(
          CspHash(std::string_view(p.raw).substr(tag_end + 1, close - tag_end - 1)));
    }
    at = close;
  }
  std::string out;
  size_t last = 0;
  at = 0;
  while ((at = lower.find("<style", at)) != std::string::npos) {
    size_t tag_end = lower.find('>', at);
    if (tag_end == std::string::npos) break;
    char next = lower[at + 6];
    std::string_view tag(lower.data() + at, tag_end - at);
    if ((next == '>' || next == ' ' || next == '\n' || next == '\t') &&
        tag.find("nonce=") == std::string_view::npos) {
      out.append(p.raw, last, at + 6 - last);
      out += " nonce=\"";
      out += vorn::shell::kStyleNoncePlaceholder;
      out += "\"";
      last = at + 6;
      p.style_nonce = true;
    }
    at = tag_end;
  }
  if (p.style_nonce) {
    out.append(p.raw, last, std::string::npos);
    p.raw = std::move(out);
  }
}

std::string Compress(const std::string& raw, int quality) {
  size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) size = raw.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const uint8_t*>(raw.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    Die("brotli failed");
  }
  out.resize(size);
  return out;
}

std::string CppString(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c >= 0x7f || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

struct Layout {
  uint64_t seed = 0;
  std::vector<uint32_t> displacements;
  std::vector<size_t> order;  // slot -> entry index
};

// Hash and displace: buckets of about five keys, each given the first displacement pair that puts
// all its keys in free slots.
bool TryLayout(const std::vector<Packed>& items, uint64_t seed, Layout* out) {
  const auto n = static_cast<uint32_t>(items.size());
  const size_t buckets = (items.size() + 4) / 5;
  std::vector<AssetHash> hashes;
  std::vector<std::vector<size_t>> members(buckets);
  for (size_t i = 0; i < items.size(); ++i) {
    hashes.push_back(HashAssetKey(items[i].key, seed));
    members[hashes.back().bucket_source % buckets].push_back(i);
  }
  std::vector<size_t> bucket_order(buckets);
  std::iota(bucket_order.begin(), bucket_order.end(), 0);
  std::stable_sort(bucket_order.begin(), bucket_order.end(),
                   [&](size_t a, size_t b) { return members[a].size() > members[b].size(); });
  std::vector<bool> taken(n, false);
  out->seed = seed;
  out->displacements.assign(buckets * 2, 0);
  out->order.assign(n, 0);
  for (size_t b : bucket_order) {
    if (members[b].empty()) continue;
    bool placed = false;
    for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<uint32_t> slots;
        bool ok = true;
        for (size_t i : members[b]) {
          uint32_t s = AssetSlot(hashes[i], d1, d2, n);
          if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
            ok = false;
            break;
          }
          slots.push_back(s);
        }
        if (!ok) continue;
        for (size_t k = 0; k < slots.size(); ++k) {
          taken[slots[k]] = true;
          out->order[slots[k]] = members[b][k];
        }
        out->displacements[2 * b] = d1;
        out->displacements[2 * b + 1] = d2;
        placed = true;
      }
    }
    if (!placed) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) Die("usage: vorn_asset_pack <input> <output.cpp> <blob> <function> [quality]");
  const fs::path input = argv[1];
  const fs::path output = argv[2];
  const fs::path blob_path = fs::absolute(argv[3]);
  const std::string function = argv[4];
  const int quality = argc > 5 ? std::atoi(argv[5]) : 9;

  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(input)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());

  std::vector<Packed> items;
  for (const auto& f : files) {
    Packed p;
    p.key = "/" + fs::relative(f, input).generic_string();
    p.raw = ReadFile(f);
    std::string lower = Lower(p.key);
    if (EndsWith(lower, ".html") || EndsWith(lower, ".htm")) ScanHtml(p);
    items.push_back(std::move(p));
  }
  std::string blob;
  std::vector<std::string> script_hashes;
  for (auto& p : items) {
    if (EndsWith(p.key, ".js")) script_hashes.push_back(CspHash(p.raw));
    p.compressed = Compress(p.raw, quality);
    p.offset = blob.size();
    blob += p.compressed;
  }

  Layout layout;
  if (!items.empty()) {
    bool found = false;
    for (uint64_t seed = 1; seed < 1000 && !found; ++seed) found = TryLayout(items, seed, &layout);
    if (!found) Die("no perfect hash layout found");
  }

  fs::create_directories(blob_path.parent_path());
  if (!fs::exists(blob_path) || ReadFile(blob_path) != blob) {
    std::ofstream b(blob_path, std::ios::binary);
    b.write(blob.data(), static_cast<std::streamsize>(blob.size()));
    if (!b) Die("cannot write " + blob_path.string());
  }

  std::ostringstream c;
  const std::string sym = "vorn_asset_blob_" + function;
  c << "// Generated by vorn_asset_pack from " << input.generic_string() << "; do not edit.\n"
    << "// Blob digest (rebuilds this file when the content changes): " << HexDigest(blob) << "\n"
    << "#include <cstdint>\n#include <string_view>\n\n#include \"src/shell/assets.hpp\"\n\n";
  const std::string path_text = blob_path.string();
  if (path_text.find_first_of("\"\\\n") != std::string::npos)
    Die("unusable blob path " + path_text);
  c << "__asm__(\".section .rodata\\n.balign 16\\n.hidden " << sym << "\\n"
    << sym << ":\\n"
    << ".incbin \\\"" << path_text << "\\\"\\n.byte 0\\n.previous\\n\");\n";
  c << "extern \"C\" const unsigned char " << sym << "[];\n\nnamespace {\n\n"
    << "using vorn::shell::AssetEntry;\n\n";

  std::vector<std::string> inline_hashes;
  std::vector<uint32_t> first_hash(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    first_hash[i] = static_cast<uint32_t>(inline_hashes.size());
    inline_hashes.insert(inline_hashes.end(), items[i].inline_hashes.begin(),
                         items[i].inline_hashes.end());
  }
  c << "constexpr AssetEntry kEntries[] = {\n";
  for (size_t slot = 0; slot < layout.order.size(); ++slot) {
    const Packed& p = items[layout.order[slot]];
    c << "    {" << CppString(p.key) << ", " << p.offset << "u, " << p.compressed.size() << "u, "
      << p.raw.size() << "u, " << first_hash[layout.order[slot]] << "u, " << p.inline_hashes.size()
      << "u, " << (p.style_nonce ? "true" : "false") << "},\n";
  }
  if (items.empty()) c << "    {\"\", 0u, 0u, 0u, 0u, 0u, false},\n";
  c << "};\n\nconstexpr uint32_t kDisplacements[] = {";
  for (uint32_t d : layout.displacements) c << d << "u, ";
  if (layout.displacements.empty()) c << "0u, 0u";
  c << "};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
  for (const auto& h : script_hashes) c << "    " << CppString(h) << ",\n";
  if (script_hashes.empty()) c << "    \"\",\n";
  c << "};\n\nconstexpr std::string_view kInlineHashes[] = {\n";
  for (const auto& h : inline_hashes) c << "    " << CppString(h) << ",\n";
  if (inline_hashes.empty()) c << "    \"\",\n";
  c << "};\n\n}  // namespace\n\nnamespace vorn::shell {\n\n"
    << "const AssetTable& " << function << "() {\n"
    << "  static const AssetTable table{\n"
    << "      {" << sym << ", " << blob.size() << "u},\n"
    << "      {kEntries, " << items.size() << "u},\n"
    << "      {kDisplacements, " << (items.empty() ? 0 : layout.displacements.size()) << "u},\n"
    << "      " << layout.seed << "u,\n"
    << "      {kScriptHashes, " << script_hashes.size() << "u},\n"
    << "      {kInlineHashes, " << inline_hashes.size() << "u},\n"
    << "  };\n  return table;\n}\n\n}  // namespace vorn::shell\n";

  std::string text = c.str();
  // Leave an unchanged file alone so that nothing recompiles.
  if (fs::exists(output) && ReadFile(output) == text) return 0;
  std::ofstream out(output, std::ios::binary);
  out << text;
  if (!out) Die("cannot write " + output.string());
  return 0;
}
