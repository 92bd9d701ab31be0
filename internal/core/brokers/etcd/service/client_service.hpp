// The cache of etcd clients: one live client per broker name and endpoint, made on first use with
// the broker's user, password, TLS settings and timeout, probed with a status request, and
// replaced as soon as any of those settings changes. The cache is locked; the first creation for a
// key is serialised (callers of the same key wait for one creation, other keys go on). The
// streamed watches and lease renewals of the area run on the service's one pump task.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "internal/core/brokers/etcd/client/client.hpp"
#include "internal/core/brokers/etcd/client/stream_pump.hpp"
#include "internal/core/brokers/etcd/model.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::log {
class Logger;
}

namespace vorn::etcd {

// The timeout a broker's client uses: its "timeout" (ISO 8601 or a short form such as "3s"), or
// 5 s when that is absent, not readable or not above zero.
inline constexpr std::chrono::seconds kDefaultTimeout{5};
std::chrono::milliseconds BrokerTimeout(const EtcdBroker& broker);

// Whether two brokers have the same connection settings: name, endpoint, user, password, timeout
// and security settings; with `identity` also the same id and enabled flag.
bool SameEtcdSettings(const EtcdBroker& a, const EtcdBroker& b, bool identity = false);

// The TLS settings of the broker's security block: none for "NONE" (or any other type),
// certificates carried as Base64 PEM texts for "PROVIDED", PKCS #12 key and trust stores for
// "LOCAL_STORAGE".
Result<std::optional<core::tlsconfig::ClientTLSConfig>> TLSFor(
    const std::optional<EtcdSecurityProperties>& security);

// One cached client and the broker settings it was made with. Creation happens in the creating
// caller (which waits for it in any case), so a holder has no thread; closing it ends the client's
// requests, watches and renewals.
class ClientHolder {
 public:
  static std::shared_ptr<ClientHolder> New(const EtcdBroker& broker, std::stop_token ctx,
                                           log::Logger* logger);
  void Close();
  // The client and whether the holder is still open.
  std::pair<std::shared_ptr<client::Client>, bool> GetClient() const;
  const EtcdBroker& broker() const { return broker_; }
  const std::optional<Error>& connection_err() const { return connection_err_; }

 private:
  EtcdBroker broker_;
  std::shared_ptr<client::Client> client_;
  std::optional<Error> connection_err_;
};

class ClientService {
 public:
  ClientService(std::stop_token ctx, log::Logger* logger);
  ~ClientService();

  // The live client of the broker, made (and probed) when there is none, when the cached one is
  // closed or when the broker's settings changed.
  Result<std::shared_ptr<client::Client>> GetClient(const EtcdBroker& broker);
  // Closes and forgets every cached client of exactly that broker name.
  void ClearCacheForBrokerName(std::string_view name);
  // Closes and forgets every client.
  void ClearAll();

  client::StreamPump& Pump() { return pump_; }
  std::stop_token Context() const { return ctx_; }
  size_t CachedClients() const;

 private:
  std::stop_token ctx_;
  log::Logger* logger_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<ClientHolder>> cache_;
  std::map<std::string, std::shared_ptr<std::mutex>> creating_;
  client::StreamPump pump_;
  // The run context's end closes every client.
  std::stop_callback<std::function<void()>> on_ctx_end_;
};

}  // namespace vorn::etcd
