#include "internal/core/service/rest/parser/parser.hpp"

#include <fmt/format.h>

#include "internal/core/service/rest/common/json_any.hpp"
#include "internal/platform/base/text.hpp"

namespace vorn::core::rest::parser {
namespace {

models::HttpAuthorization Bare(const std::string& type) {
  models::HttpAuthorization a;
  a.type = type;
  return a;
}

}  // namespace

Result<CollectionParser*> RestParser::Pick(const std::optional<std::string>& type) {
  if (!type) return Fail("collection type required");
  if (*type == "VORN") return vorn_.get();
  if (*type == "OPENAPI") return openapi_.get();
  if (*type == "POSTMAN") return postman_.get();
  return Failf("collection type {} is not supported yet", *type);
}

Result<ImportedCollection> RestParser::ParseImport(std::string_view content,
                                                   const std::optional<std::string>& type) {
  VORN_ASSIGN_OR_RETURN(CollectionParser * p, Pick(type));
  return p->ParseImport(content);
}

Result<json::Value> RestParser::ParseExport(const CallContext& ctx, const StoredCollection& stored,
                                            const ExportOptions& options,
                                            const std::optional<std::string>& type) {
  VORN_ASSIGN_OR_RETURN(CollectionParser * p, Pick(type));
  if (options.include_secrets) return p->ParseExport(ctx, stored, options);
  return p->ParseExport(ctx, WithoutCredentials(stored), options);
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(c | 0x20);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}
}  // namespace

std::string QueryUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

std::string QueryEscape(std::string_view s) {
  static constexpr std::string_view kKept = "-._~!$'()*,;:@/?{}";
  std::string out;
  for (char c : s) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       kKept.find(c) != std::string_view::npos;
    if (plain) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
  }
  return out;
}

bool IsCredentialName(std::string_view name) {
  std::string folded;
  for (char c : text::AsciiLower(name)) {
    if (c != '-' && c != '_') folded += c;
  }
  if (folded == "authorization" || folded == "proxyauthorization") return true;
  for (std::string_view part : {"apikey", "token", "password", "secret"}) {
    if (folded.find(part) != std::string::npos) return true;
  }
  return false;
}

namespace {

// A value that is only a variable ("{{token}}") names the credential and holds none.
bool OnlyVariable(std::string_view v) {
  v = text::TrimSpace(v);
  return v.size() > 4 && v.substr(0, 2) == "{{" && v.substr(v.size() - 2) == "}}" &&
         v.substr(2, v.size() - 4).find_first_of("{}") == std::string_view::npos;
}

// The key of a query pair ("api%5Fkey=x" is api_key).
std::string QueryKey(std::string_view pair) {
  return QueryUnescape(pair.substr(0, pair.find('=')));
}

std::string UrlWithoutCredentials(const std::string& url) {
  std::string out = url;
  // The user information's password: "scheme://user:password@host" keeps "scheme://user@host".
  if (size_t sep = out.find("://"); sep != std::string::npos) {
    size_t begin = sep + 3;
    size_t end = std::min(out.find_first_of("/?#", begin), out.size());
    size_t at = out.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= begin) {
      size_t colon = out.find(':', begin);
      if (colon < at && !OnlyVariable(std::string_view(out).substr(colon + 1, at - colon - 1))) {
        out.erase(colon, at - colon);
      }
    }
  }
  size_t q = out.find('?');
  if (q == std::string::npos) return out;
  size_t hash = std::min(out.find('#', q), out.size());
  std::string query;
  for (size_t at = q + 1; at <= hash;) {
    size_t amp = std::min(out.find('&', at), hash);
    std::string_view pair = std::string_view(out).substr(at, amp - at);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && IsCredentialName(QueryKey(pair)) &&
        !OnlyVariable(pair.substr(eq + 1))) {
      pair = pair.substr(0, eq + 1);
    }
    if (at > q + 1) query += '&';
    query.append(pair);
    at = amp + 1;
  }
  return out.substr(0, q + 1) + query + out.substr(hash);
}

// The list column with the values of its credential entries blanked; the text as it was when
// nothing changes or it does not read.
template <class T>
std::string ListWithoutCredentials(const std::string& column, std::string_view type) {
  std::optional<std::vector<T>> list;
  if (!DecodeColumn(column, list, type) || !list) return column;
  bool changed = false;
  for (auto& entry : *list) {
    if (!IsCredentialName(entry.key.value_or("")) || !entry.value || OnlyVariable(*entry.value) ||
        entry.value->empty()) {
      continue;
    }
    entry.value = "";
    changed = true;
  }
  if (!changed) return column;
  auto text = EncodeAny(*list);
  // A list that cannot be written again goes out empty rather than with its credentials.
  return text ? *text : "[]";
}

}  // namespace

StoredCollection WithoutCredentials(StoredCollection stored) {
  for (auto& row : stored.requests) {
    row.url = UrlWithoutCredentials(row.url);
    row.headers = ListWithoutCredentials<models::HttpHeader>(row.headers, "[]models.HttpHeader");
    row.http_params =
        ListWithoutCredentials<models::HttpParam>(row.http_params, "[]models.HttpParam");
  }
  return stored;
}

models::HttpAuthorization WithoutSecrets(const models::HttpAuthorization& auth) {
  std::string type = auth.type.str();
  models::HttpAuthorization out;
  Status st;
  if (type == "BASIC") {
    auto a = auth.AsBasicHttpAuthorization();
    if (!a) return Bare(type);
    models::BasicHttpAuthorization clean;
    clean.type = a->type;
    clean.username = a->username;
    st = out.FromBasicHttpAuthorization(clean);
  } else if (type == "BEARER") {
    models::BearerHttpAuthorization clean;
    clean.type = "BEARER";
    st = out.FromBearerHttpAuthorization(clean);
  } else if (type == "AWS_SIGNATURE") {
    auto a = auth.AsAWSSignatureHttpAuthorization();
    if (!a) return Bare(type);
    models::AWSSignatureHttpAuthorization clean;
    clean.type = a->type;
    clean.access_key = a->access_key;
    clean.region = a->region;
    clean.service_name = a->service_name;
    st = out.FromAWSSignatureHttpAuthorization(clean);
  } else {
    return auth;
  }
  // Nothing of the original goes out when the clean record cannot be built.
  if (!st) return Bare(type);
  out.type = type;
  return out;
}

Status CheckImportSize(std::string_view content) {
  if (content.size() > kMaxImportBytes) {
    return Failf("the document is larger than {} MiB", kMaxImportBytes >> 20);
  }
  return {};
}

}  // namespace vorn::core::rest::parser
