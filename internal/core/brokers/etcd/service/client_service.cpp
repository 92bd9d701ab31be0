#include "internal/core/brokers/etcd/service/client_service.hpp"

#include <vector>

#include "internal/common/utils/iso8601.hpp"
#include "internal/core/brokers/cache_entries.hpp"
#include "internal/core/security/tlsconfig/jks.hpp"
#include "internal/platform/json/json_time.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::etcd {
namespace {

bool SameCerts(const std::optional<EtcdCertsProperties>& a,
               const std::optional<EtcdCertsProperties>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->location == b->location && a->password == b->password);
}

bool SameSecurity(const std::optional<EtcdSecurityProperties>& a,
                  const std::optional<EtcdSecurityProperties>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->type != b->type) return false;
  if (a->type == "PROVIDED") {
    return a->certificate == b->certificate && a->key_certificate == b->key_certificate &&
           a->certificate_authority == b->certificate_authority;
  }
  if (a->type == "LOCAL_STORAGE") {
    return SameCerts(a->keystore, b->keystore) && SameCerts(a->truststore, b->truststore);
  }
  return true;
}

Result<core::tlsconfig::ClientTLSConfig> ProvidedTLS(const EtcdSecurityProperties& s) {
  core::tlsconfig::ClientTLSConfig cfg;
  VORN_ASSIGN_OR_RETURN(std::string ca, json::DecodeBase64(s.certificate_authority));
  if (ca.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return Fail("the certificate authority holds no PEM certificate");
  }
  cfg.use_system_roots = false;
  cfg.ca_pem = std::move(ca);
  cfg.verify_hostname = true;
  if (!s.certificate.empty() && !s.key_certificate.empty()) {
    VORN_ASSIGN_OR_RETURN(std::string cert, json::DecodeBase64(s.certificate));
    VORN_ASSIGN_OR_RETURN(std::string key, json::DecodeBase64(s.key_certificate));
    auto pair = core::tlsconfig::BuildCertificateWithKey(cert, key);
    core::tlsconfig::ZeroBytes(key);
    if (!pair) return Fail(pair.error());
    cfg.client_cert_pem = pair->chain_pem;
    cfg.client_key_pem = pair->key_pem;
  }
  return cfg;
}

Result<core::tlsconfig::ClientTLSConfig> LocalStorageTLS(const EtcdSecurityProperties& s) {
  if (!s.keystore) return Fail("a key store is required for LOCAL_STORAGE security");
  if (!s.truststore) return Fail("a trust store is required for LOCAL_STORAGE security");
  core::tlsconfig::Options o;
  o.keystore_location = s.keystore->location;
  o.keystore_password = s.keystore->password;
  o.truststore_location = s.truststore->location;
  o.truststore_password = s.truststore->password;
  o.mtls = true;
  o.endpoint_identification_algorithm = "https";
  return core::tlsconfig::BuildClientTLSConfig(o);
}

}  // namespace

std::chrono::milliseconds BrokerTimeout(const EtcdBroker& broker) {
  auto parsed = common::ParseDurationText(broker.timeout);
  if (!parsed || *parsed <= std::chrono::nanoseconds::zero()) return kDefaultTimeout;
  return std::max(std::chrono::milliseconds(1),
                  std::chrono::duration_cast<std::chrono::milliseconds>(*parsed));
}

bool SameEtcdSettings(const EtcdBroker& a, const EtcdBroker& b, bool identity) {
  if (identity && (a.id != b.id || a.enabled != b.enabled)) return false;
  return a.name == b.name && a.host == b.host && a.username == b.username &&
         a.password == b.password && a.timeout == b.timeout &&
         SameSecurity(a.security_properties, b.security_properties);
}

Result<std::optional<core::tlsconfig::ClientTLSConfig>> TLSFor(
    const std::optional<EtcdSecurityProperties>& security) {
  using Out = std::optional<core::tlsconfig::ClientTLSConfig>;
  if (!security) return Out();
  if (security->type == "PROVIDED") {
    VORN_ASSIGN_OR_RETURN(auto cfg, ProvidedTLS(*security));
    return Out(std::move(cfg));
  }
  if (security->type == "LOCAL_STORAGE") {
    VORN_ASSIGN_OR_RETURN(auto cfg, LocalStorageTLS(*security));
    return Out(std::move(cfg));
  }
  return Out();
}

std::shared_ptr<ClientHolder> ClientHolder::New(const EtcdBroker& broker, std::stop_token ctx,
                                                log::Logger* logger) {
  auto h = std::make_shared<ClientHolder>();
  h->broker_ = broker;
  const auto timeout = BrokerTimeout(broker);
  auto tls = TLSFor(broker.security_properties);
  if (!tls) {
    h->connection_err_ = tls.error();
    if (logger != nullptr) {
      logger->Error("Unable to get TLS for ETCD",
                    {log::F("brokerName", broker.name), log::Err(tls.error())});
    }
    return h;
  }
  client::Config cfg;
  cfg.endpoint = broker.host;
  cfg.username = broker.username;
  cfg.password = broker.password;
  cfg.tls = std::move(*tls);
  cfg.dial_timeout = timeout;
  auto c = client::Client::New(std::move(cfg));
  Status made = c->Authenticate(ctx);
  if (made) made = c->CheckStatus(timeout, ctx);
  if (!made) {
    c->Close();
    h->connection_err_ = made.error();
    if (logger != nullptr) {
      logger->Error("Unable to create ETCD client",
                    {log::F("brokerName", broker.name), log::Err(made.error())});
    }
    return h;
  }
  h->client_ = std::move(c);
  return h;
}

void ClientHolder::Close() {
  if (client_) client_->Close();
}

std::pair<std::shared_ptr<client::Client>, bool> ClientHolder::GetClient() const {
  return {client_, client_ && !client_->Closed()};
}

ClientService::ClientService(std::stop_token ctx, log::Logger* logger)
    : ctx_(ctx),
      logger_(logger),
      pump_(ctx, logger),
      on_ctx_end_(ctx, std::function<void()>([this] { ClearAll(); })) {}

ClientService::~ClientService() {
  pump_.Stop();
  ClearAll();
}

Result<std::shared_ptr<client::Client>> ClientService::GetClient(const EtcdBroker& broker) {
  const std::string key = broker.name + ":" + broker.host;
  auto live = [&]() -> std::shared_ptr<client::Client> {
    auto it = cache_.find(key);
    if (it == cache_.end()) return nullptr;
    auto [c, open] = it->second->GetClient();
    if (!open || !SameEtcdSettings(it->second->broker(), broker)) return nullptr;
    return c;
  };
  std::shared_ptr<std::mutex> creation;
  {
    std::lock_guard lk(mu_);
    if (auto c = live()) return c;
    auto& slot = creating_[key];
    if (!slot) slot = std::make_shared<std::mutex>();
    creation = slot;
  }
  std::lock_guard create_lock(*creation);
  {
    std::lock_guard lk(mu_);
    if (auto c = live()) return c;
  }
  if (ctx_.stop_requested()) return Fail(kErrCanceled);
  auto holder = ClientHolder::New(broker, ctx_, logger_);
  std::shared_ptr<ClientHolder> replaced;
  {
    std::lock_guard lk(mu_);
    auto& slot = cache_[key];
    replaced = std::move(slot);
    slot = holder;
  }
  if (replaced) replaced->Close();
  auto [c, open] = holder->GetClient();
  if (!open) return Fail(holder->connection_err().value_or(Error("etcd client is closed")));
  return c;
}

void ClientService::ClearCacheForBrokerName(std::string_view name) {
  std::vector<std::shared_ptr<ClientHolder>> gone;
  {
    std::lock_guard lk(mu_);
    gone = core::brokers::TakeEntries(
        cache_, [&](const std::string&, const auto& h) { return h->broker().name == name; });
  }
  for (auto& h : gone) h->Close();
}

void ClientService::ClearAll() {
  for (auto& [k, h] : core::brokers::TakeAll(mu_, cache_)) h->Close();
}

size_t ClientService::CachedClients() const { return core::brokers::SizeUnder(mu_, cache_); }

}  // namespace vorn::etcd
