#include "internal/core/service/rest/parser/parser.hpp"

#include <fmt/format.h>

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
  return p->ParseExport(ctx, stored, options);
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
