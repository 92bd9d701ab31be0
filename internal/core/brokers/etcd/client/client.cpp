#include "internal/core/brokers/etcd/client/client.hpp"

#include <algorithm>

#include "internal/core/security/tlsconfig/tls_apply.hpp"
#include "internal/platform/base/answer_body.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::etcd::client {
namespace {

json::Value Obj(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  json::Value v = json::Value::MakeObject();
  for (const auto& [k, m] : members) v.Set(k, m);
  return v;
}

json::Value Str(std::string_view s) { return json::Value::String(std::string(s)); }
json::Value I64(int64_t n) { return json::Value::String(std::to_string(n)); }

std::string Unb64(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return {};
  auto d = json::DecodeBase64(v->text());
  return d ? *d : std::string();
}

std::vector<std::string> Texts(const json::Value* v) {
  std::vector<std::string> out;
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& e : v->array()) {
    if (e.is_string()) out.push_back(e.text());
  }
  return out;
}

bool IsTokenError(const Error& e) {
  const std::string& t = e.Text();
  return t.find("invalid auth token") != std::string::npos ||
         t.find("auth token is expired") != std::string::npos;
}

}  // namespace

std::string PrefixRangeEnd(std::string_view prefix) {
  std::string end(prefix);
  if (end.empty()) return end;
  if (static_cast<unsigned char>(end.back()) == 0xFF) {
    end.push_back(static_cast<char>(0xFF));
  } else {
    end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  }
  return end;
}

std::string B64(std::string_view bytes) { return json::EncodeBase64(bytes); }

int64_t Int64Of(const json::Value* v) {
  if (v == nullptr) return 0;
  if (!v->is_string() && !v->is_number()) return 0;
  try {
    return std::stoll(v->text());
  } catch (...) {
    return 0;
  }
}

std::optional<Error> ReplyError(const json::Value& reply) {
  const json::Value* err = reply.Find("error");
  if (err == nullptr) return std::nullopt;
  // Unary replies carry {"error": text, "code": n, "message": text}; streamed ones
  // {"error": {"grpc_code": n, "http_code": n, "message": text, ...}}.
  const json::Value* holder = err->is_object() ? err : &reply;
  const json::Value* msg = holder->Find("message");
  // An empty text says nothing: the next one that has something is told.
  std::string text;
  if (msg != nullptr && msg->is_string()) text = msg->text();
  if (text.empty() && err->is_string()) text = err->text();
  if (text.empty()) text = "etcd request failed";
  const json::Value* code = holder->Find(err->is_object() ? "grpc_code" : "code");
  return Error::WithCode(static_cast<int>(Int64Of(code)), std::move(text));
}

KeyValue KeyValueOf(const json::Value& kv) {
  KeyValue out;
  out.key = Unb64(kv.Find("key"));
  out.value = Unb64(kv.Find("value"));
  out.create_revision = Int64Of(kv.Find("create_revision"));
  out.mod_revision = Int64Of(kv.Find("mod_revision"));
  out.version = Int64Of(kv.Find("version"));
  out.lease = Int64Of(kv.Find("lease"));
  return out;
}

std::shared_ptr<Client> Client::New(Config config) {
  return std::shared_ptr<Client>(new Client(std::move(config)));
}

Client::Client(Config config) : config_(std::move(config)) {
  if (config_.endpoint.find("://") != std::string::npos) {
    base_url_ = config_.endpoint;
  } else {
    base_url_ = (config_.tls ? "https://" : "http://") + config_.endpoint;
  }
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
  httpclient::Options o;
  o.proxy_from_environment = true;
  if (config_.tls) o.tls = core::tlsconfig::CurlApplier(*config_.tls);
  http_ = httpclient::Client::New(std::move(o));
}

Client::~Client() { Close(); }

void Client::Close() { lifetime_.request_stop(); }

std::string Client::Token() const {
  std::lock_guard lk(mu_);
  return token_;
}

httpclient::Request Client::NewRequest(std::string_view path, std::string body) const {
  httpclient::Request req;
  req.method = "POST";
  req.url = base_url_ + std::string(path);
  req.connect_timeout =
      std::chrono::milliseconds(std::max<int64_t>(1, config_.dial_timeout.count()));
  req.headers = {{"Content-Type", "application/json"}};
  if (std::string token = Token(); !token.empty()) req.headers.emplace_back("Authorization", token);
  req.body = std::move(body);
  return req;
}

Result<json::Value> Client::CallOnce(std::string_view path, const std::string& body,
                                     std::stop_token stop, std::chrono::milliseconds limit) {
  if (Closed()) return Fail("etcd client is closed");
  httpclient::Request req = NewRequest(path, body);
  req.timeout = std::chrono::milliseconds(std::max<int64_t>(1, limit.count()));
  req.stops = {std::move(stop), lifetime_.get_token()};
  VORN_ASSIGN_OR_RETURN(auto got, http_->Do(req));
  switch (got.end) {
    case httpclient::End::kDone:
    case httpclient::End::kEnough:
      break;
    case httpclient::End::kStopped:
      return Fail(Closed() ? Error("etcd client is closed") : kErrCanceled);
    case httpclient::End::kTooLarge:
      return Failf("etcd request {}: {}", path, limits::AnswerTooLarge().Text());
    case httpclient::End::kTimedOut:
      return Fail("context deadline exceeded");
    case httpclient::End::kFailed:
      return Failf("etcd request {}: {}", path, got.error);
  }
  const int status = got.status;
  auto reply = json::ParseAnswer(got.body);
  if (!reply) {
    return Failf("etcd request {}: status {}: unreadable reply: {}", path, status,
                 reply.error().Text());
  }
  if (!reply->is_object()) {
    return Failf("etcd request {}: status {}: reply is {}, not an object", path, status,
                 json::KindName(reply->kind()));
  }
  if (auto err = ReplyError(*reply)) return Fail(*err);
  if (status != 200) return Failf("etcd request {}: status {}", path, status);
  return reply;
}

Result<json::Value> Client::Call(std::string_view path, const json::Value& body,
                                 std::stop_token stop, std::chrono::milliseconds limit) {
  const std::string text = json::Serialize(body);
  auto reply = CallOnce(path, text, stop, limit);
  if (!reply && !config_.username.empty() && IsTokenError(reply.error()) &&
      path != "/v3/auth/authenticate") {
    VORN_TRY(RenewToken(stop));
    reply = CallOnce(path, text, stop, limit);
  }
  return reply;
}

Status Client::Authenticate(std::stop_token stop) {
  if (config_.username.empty()) return {};
  return RenewToken(stop);
}

Status Client::RenewToken(std::stop_token stop) {
  {
    std::lock_guard lk(mu_);
    token_.clear();
  }
  VORN_ASSIGN_OR_RETURN(
      json::Value reply,
      CallOnce("/v3/auth/authenticate",
               json::Serialize(
                   Obj({{"name", Str(config_.username)}, {"password", Str(config_.password)}})),
               stop, std::chrono::duration_cast<std::chrono::milliseconds>(kRequestLimit)));
  const json::Value* token = reply.Find("token");
  std::lock_guard lk(mu_);
  token_ = token != nullptr && token->is_string() ? token->text() : std::string();
  return {};
}

Status Client::CheckStatus(std::chrono::milliseconds limit, std::stop_token stop) {
  VORN_TRY(Call("/v3/maintenance/status", json::Value::MakeObject(), stop, limit));
  return {};
}

Result<RangeReply> Client::Range(std::string_view key, std::string_view range_end,
                                 std::stop_token stop) {
  json::Value req = Obj({{"key", Str(B64(key))}});
  if (!range_end.empty()) req.Set("range_end", Str(B64(range_end)));
  VORN_ASSIGN_OR_RETURN(json::Value reply, Call("/v3/kv/range", req, stop));
  RangeReply out;
  if (const json::Value* kvs = reply.Find("kvs"); kvs != nullptr && !kvs->is_null()) {
    if (!kvs->is_array()) {
      return Failf("etcd range: kvs is {}, not an array", json::KindName(kvs->kind()));
    }
    for (const auto& kv : kvs->array()) {
      if (!kv.is_object()) {
        return Failf("etcd range: an entry of kvs is {}, not an object", json::KindName(kv.kind()));
      }
      const json::Value* key = kv.Find("key");
      if (key == nullptr || !key->is_string() || !json::DecodeBase64(key->text())) {
        return Fail("etcd range: an entry of kvs has no base64 key");
      }
      out.kvs.push_back(KeyValueOf(kv));
    }
  }
  out.count = Int64Of(reply.Find("count"));
  return out;
}

Status Client::Put(std::string_view key, std::string_view value, int64_t lease, bool ignore_value,
                   std::stop_token stop) {
  json::Value req = Obj({{"key", Str(B64(key))}});
  if (!ignore_value) req.Set("value", Str(B64(value)));
  if (lease != 0) req.Set("lease", I64(lease));
  if (ignore_value) req.Set("ignore_value", json::Value::Bool(true));
  VORN_TRY(Call("/v3/kv/put", req, stop));
  return {};
}

Status Client::DeleteRange(std::string_view key, std::string_view range_end, std::stop_token stop) {
  json::Value req = Obj({{"key", Str(B64(key))}});
  if (!range_end.empty()) req.Set("range_end", Str(B64(range_end)));
  VORN_TRY(Call("/v3/kv/deleterange", req, stop));
  return {};
}

Result<bool> Client::AttachLease(const std::vector<std::string>& keys, int64_t lease,
                                 std::stop_token stop) {
  json::Value compare = json::Value::MakeArray();
  json::Value success = json::Value::MakeArray();
  for (const std::string& k : keys) {
    compare.array().push_back(Obj({{"key", Str(B64(k))},
                                   {"target", Str("VERSION")},
                                   {"result", Str("GREATER")},
                                   {"version", I64(0)}}));
    success.array().push_back(Obj({{"request_put", Obj({{"key", Str(B64(k))},
                                                         {"lease", I64(lease)},
                                                         {"ignore_value", json::Value::Bool(true)}})}}));
  }
  VORN_ASSIGN_OR_RETURN(json::Value reply,
                        Call("/v3/kv/txn", Obj({{"compare", compare}, {"success", success}}), stop));
  const json::Value* ok = reply.Find("succeeded");
  return ok != nullptr && ok->is_bool() && ok->bool_value();
}

Result<int64_t> Client::LeaseGrant(int64_t ttl, std::stop_token stop) {
  VORN_ASSIGN_OR_RETURN(json::Value reply, Call("/v3/lease/grant", Obj({{"TTL", I64(ttl)}}), stop));
  if (const json::Value* e = reply.Find("error");
      e != nullptr && e->is_string() && !e->text().empty()) {
    return Fail(e->text());
  }
  return Int64Of(reply.Find("ID"));
}

Status Client::LeaseRevoke(int64_t id, std::stop_token stop) {
  VORN_TRY(Call("/v3/lease/revoke", Obj({{"ID", I64(id)}}), stop));
  return {};
}

Result<LeaseInfo> Client::LeaseTimeToLive(int64_t id, bool keys, std::stop_token stop) {
  json::Value req = Obj({{"ID", I64(id)}});
  if (keys) req.Set("keys", json::Value::Bool(true));
  VORN_ASSIGN_OR_RETURN(json::Value reply, Call("/v3/lease/timetolive", req, stop));
  LeaseInfo out;
  out.id = Int64Of(reply.Find("ID"));
  out.ttl = Int64Of(reply.Find("TTL"));
  out.granted_ttl = Int64Of(reply.Find("grantedTTL"));
  if (const json::Value* ks = reply.Find("keys"); ks != nullptr && ks->is_array()) {
    for (const auto& k : ks->array()) out.keys.push_back(Unb64(&k));
  }
  return out;
}

Result<std::vector<int64_t>> Client::LeaseLeases(std::stop_token stop) {
  VORN_ASSIGN_OR_RETURN(json::Value reply,
                        Call("/v3/lease/leases", json::Value::MakeObject(), stop));
  std::vector<int64_t> out;
  if (const json::Value* ls = reply.Find("leases"); ls != nullptr && ls->is_array()) {
    for (const auto& l : ls->array()) out.push_back(Int64Of(l.Find("ID")));
  }
  return out;
}

Result<int64_t> Client::LeaseKeepAliveOnce(int64_t id, std::stop_token stop) {
  // The gateway streams one reply line per request object; one object gives one reply.
  VORN_ASSIGN_OR_RETURN(json::Value reply,
                        Call("/v3/lease/keepalive", Obj({{"ID", I64(id)}}), stop));
  const json::Value* result = reply.Find("result");
  return Int64Of(result != nullptr ? result->Find("TTL") : reply.Find("TTL"));
}

Status Client::UserAdd(std::string_view name, std::string_view password, bool no_password,
                       std::stop_token stop) {
  json::Value req = Obj({{"name", Str(name)}, {"password", Str(password)}});
  if (no_password) {
    req.Set("options", Obj({{"no_password", json::Value::Bool(true)}}));
  }
  VORN_TRY(Call("/v3/auth/user/add", req, stop));
  return {};
}

Result<std::vector<std::string>> Client::UserGet(std::string_view name, std::stop_token stop) {
  VORN_ASSIGN_OR_RETURN(json::Value reply,
                        Call("/v3/auth/user/get", Obj({{"name", Str(name)}}), stop));
  return Texts(reply.Find("roles"));
}

Result<std::vector<std::string>> Client::UserList(std::stop_token stop) {
  VORN_ASSIGN_OR_RETURN(json::Value reply,
                        Call("/v3/auth/user/list", json::Value::MakeObject(), stop));
  return Texts(reply.Find("users"));
}

Status Client::UserDelete(std::string_view name, std::stop_token stop) {
  VORN_TRY(Call("/v3/auth/user/delete", Obj({{"name", Str(name)}}), stop));
  return {};
}

Status Client::UserChangePassword(std::string_view name, std::string_view password,
                                  std::stop_token stop) {
  VORN_TRY(Call("/v3/auth/user/changepw", Obj({{"name", Str(name)}, {"password", Str(password)}}),
                stop));
  return {};
}

Status Client::UserGrantRole(std::string_view user, std::string_view role, std::stop_token stop) {
  VORN_TRY(Call("/v3/auth/user/grant", Obj({{"user", Str(user)}, {"role", Str(role)}}), stop));
  return {};
}

Status Client::UserRevokeRole(std::string_view user, std::string_view role, std::stop_token stop) {
  VORN_TRY(Call("/v3/auth/user/revoke", Obj({{"name", Str(user)}, {"role", Str(role)}}), stop));
  return {};
}

Status Client::RoleAdd(std::string_view name, std::stop_token stop) {
  VORN_TRY(Call("/v3/auth/role/add", Obj({{"name", Str(name)}}), stop));
  return {};
}

Result<std::vector<Permission>> Client::RoleGet(std::string_view name, std::stop_token stop) {
  VORN_ASSIGN_OR_RETURN(json::Value reply,
                        Call("/v3/auth/role/get", Obj({{"role", Str(name)}}), stop));
  std::vector<Permission> out;
  if (const json::Value* ps = reply.Find("perm"); ps != nullptr && ps->is_array()) {
    for (const auto& p : ps->array()) {
      Permission perm;
      const json::Value* type = p.Find("permType");
      if (type != nullptr && type->is_string()) {
        perm.type = type->text() == "WRITE"       ? kWrite
                    : type->text() == "READWRITE" ? kReadWrite
                                                  : kRead;
      } else if (type != nullptr && type->is_number()) {
        perm.type = static_cast<int>(Int64Of(type));
      }
      perm.key = Unb64(p.Find("key"));
      perm.range_end = Unb64(p.Find("range_end"));
      out.push_back(std::move(perm));
    }
  }
  return out;
}

Result<std::vector<std::string>> Client::RoleList(std::stop_token stop) {
  VORN_ASSIGN_OR_RETURN(json::Value reply,
                        Call("/v3/auth/role/list", json::Value::MakeObject(), stop));
  return Texts(reply.Find("roles"));
}

Status Client::RoleDelete(std::string_view name, std::stop_token stop) {
  VORN_TRY(Call("/v3/auth/role/delete", Obj({{"role", Str(name)}}), stop));
  return {};
}

Status Client::RoleGrantPermission(std::string_view role, const Permission& perm,
                                   std::stop_token stop) {
  json::Value p = Obj({{"permType", json::Value::Int(perm.type)}, {"key", Str(B64(perm.key))}});
  if (!perm.range_end.empty()) p.Set("range_end", Str(B64(perm.range_end)));
  VORN_TRY(Call("/v3/auth/role/grant", Obj({{"name", Str(role)}, {"perm", p}}), stop));
  return {};
}

Status Client::RoleRevokePermission(std::string_view role, std::string_view key,
                                    std::string_view range_end, std::stop_token stop) {
  json::Value req = Obj({{"role", Str(role)}, {"key", Str(B64(key))}});
  if (!range_end.empty()) req.Set("range_end", Str(B64(range_end)));
  VORN_TRY(Call("/v3/auth/role/revoke", req, stop));
  return {};
}

}  // namespace vorn::etcd::client
