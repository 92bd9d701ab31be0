/*
 * Reaches Artemis brokers through the Jolokia HTTP endpoint of their console and turns management
 * beans into names, attributes and operation results. A call derives the URL from the broker's
 * settings, takes an HTTP client cached under the broker's name, searches for the bean by pattern,
 * and then reads from it or runs an operation on it. Bean names are searched afresh for each such
 * call; only the HTTP clients are kept between calls, guarded by clients_mu_. UpdateBrokers
 * replaces the stored brokers first and then drops the clients of names that are gone.
 */
#include "internal/core/brokers/artemis/service/broker_service.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <set>

#include "internal/core/brokers/cache_entries.hpp"
#include "internal/core/security/tlsconfig/tls_apply.hpp"
#include "internal/core/security/tlsconfig/tls_config.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/httpclient/client.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::artemis {
namespace {

// Splits a key made by QueueKey at its first NUL; a key without one is all address and has an
// empty queue part. Both results are views into the key and must not outlive it.
std::string_view AddressPart(std::string_view key) { return key.substr(0, key.find('\0')); }
std::string_view QueuePart(std::string_view key) {
  size_t nul = key.find('\0');
  return nul == std::string_view::npos ? std::string_view() : key.substr(nul + 1);
}

}  // namespace

// Joins the pair with a NUL so that it stays distinct: address "a" with queue "b.c" and address
// "a.b" with queue "c" would both become "a.b.c" with a dot. NUL is also the lowest byte, so a map
// over these keys is grouped by address and ordered by queue within each.
std::string QueueKey(std::string_view address, std::string_view queue) {
  std::string k(address);
  k.push_back('\0');
  k += queue;
  return k;
}

Result<Endpoint> ParseBrokerEndpointWithDefaultPort(std::string_view url, int default_port) {
  std::string u(url);
  if (u.find("://") == std::string::npos) u = "tcp://" + u;
  const size_t sep = u.find("://");
  std::string scheme = u.substr(0, sep);
  if (scheme.empty() ||
      !std::all_of(scheme.begin(), scheme.end(),
                   [](char c) {
                     // The cast is needed because isalnum is undefined for negative values, which
                     // a plain char above 127 may have.
                     return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                            c == '.';
                   }) ||
      !std::isalpha(static_cast<unsigned char>(scheme[0]))) {
    return Fail("parse broker url: missing protocol scheme");
  }
  std::string_view rest = std::string_view(u).substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last '@' ends the user info, so an '@' inside the password does not reach the host:
  // "u:p@x@mq1" leaves "mq1".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  Endpoint e;
  std::string_view port_text;
  // A bracketed host is an IPv6 literal whose own colons must not be taken for the port separator.
  // "[::1]:61616" gives host "::1", without brackets, and port text "61616"; after the bracket
  // only a colon or the end is accepted.
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return Fail("parse broker url: missing ']' in host");
    e.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Fail("parse broker url: invalid port");
      port_text = after.substr(1);
    }
  } else {
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      e.host = std::string(authority.substr(0, colon));
      port_text = authority.substr(colon + 1);
    } else {
      e.host = std::string(authority);
    }
  }
  // Signs, blanks and letters are refused here, so the conversion below meets digits only. "mq1:"
  // has an empty port text, passes, and keeps the default port.
  for (char c : port_text) {
    if (c < '0' || c > '9') {
      return Failf("parse broker url: invalid port \":{}\" after host", port_text);
    }
  }
  if (e.host.empty()) e.host = "localhost";
  e.port = default_port;
  if (!port_text.empty()) {
    int p = 0;
    // With digits only, the one way to fail is a number too large for int, and then the default
    // port stays.
    auto [ptr, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), p);
    if (ec == std::errc() && ptr == port_text.data() + port_text.size()) e.port = p;
  }
  e.tls = text::EqualFold(scheme, "ssl") || text::EqualFold(scheme, "tls") ||
          text::EqualFold(scheme, "https");
  return e;
}

// Only the protocol "SSL", in any letter case, counts; store files alone do not turn TLS on. A
// true result also guarantees that security_properties is set, which NewBrokerHTTPClient relies on
// when it dereferences it.
bool UsesManagementTLS(const ArtemisBroker& b) {
  return b.security_properties && text::EqualFold(b.security_properties->protocol, "SSL");
}

Result<Endpoint> ParseManagementEndpoint(const ArtemisBroker& b) {
  VORN_ASSIGN_OR_RETURN(Endpoint e, ParseBrokerEndpointWithDefaultPort(b.url, 61616));
  e.port = kManagementPort;
  if (!e.tls) e.tls = UsesManagementTLS(b);
  return e;
}

// Builds the URL the requests go to. When the broker URL cannot be parsed, the host stays
// localhost, the port stays kManagementPort and the scheme follows the security settings alone.
std::string JolokiaURL(const ArtemisBroker& b) {
  auto e = ParseManagementEndpoint(b);
  std::string host = "localhost";
  int port = kManagementPort;
  // Whatever the URL says, a broker whose settings ask for TLS is reached over https, so its
  // credentials never travel in the clear.
  bool tls = UsesManagementTLS(b);
  if (e && !e->host.empty()) {
    host = e->host;
    port = e->port;
    tls = e->tls;
  }
  // The parser removed the brackets of an IPv6 host, and a URL needs them back: "::1" becomes
  // "[::1]", so that its colons stay apart from the port.
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return fmt::format("{}://{}:{}/console/jolokia", tls ? "https" : "http", host, port);
}

// Fingerprint of the settings a client was built from; a difference makes HttpClientForBroker
// build a new one. A setting that NewBrokerHTTPClient starts to use must be added here, or a
// change to it would leave the old client in use. Store files enter by path and password, so new
// contents under the same path do not change the key. The string contains the passwords in plain
// text.
std::string BrokerHTTPClientConfigKey(const ArtemisBroker* b) {
  if (b == nullptr) return "";
  std::string k = b->name + "|" + b->url + "|" + b->management_address + "|" + b->username + "|" +
                  b->password + "|";
  if (const auto& sp = b->security_properties) {
    k += sp->protocol + "|";
    if (sp->keystore) k += sp->keystore->location + "|" + sp->keystore->password + "|";
    if (sp->truststore) k += sp->truststore->location + "|" + sp->truststore->password;
  }
  return k;
}

Result<HttpClientPtr> NewBrokerHTTPClient(const ArtemisBroker* b) {
  httpclient::Options o = httpclient::ServiceOptions();
  if (b != nullptr && text::HasPrefixFold(JolokiaURL(*b), "https:")) {
    core::tlsconfig::Options t;
    if (UsesManagementTLS(*b)) {
      const auto& sp = *b->security_properties;
      if (sp.truststore) {
        t.truststore_location = sp.truststore->location;
        t.truststore_password = sp.truststore->password;
      }
      if (sp.keystore) {
        t.keystore_location = sp.keystore->location;
        t.keystore_password = sp.keystore->password;
      }
    }
    t.endpoint_identification_algorithm = "https";  // the server's host name is checked
    VORN_ASSIGN_OR_RETURN(auto tls, core::tlsconfig::BuildClientTLSConfig(t));
    o.tls = core::tlsconfig::CurlApplier(std::move(tls));
  }
  return HttpClientPtr(httpclient::Client::New(std::move(o)));
}

// The logger may be null; VerifyBroker tests it before each use.
BrokerService::BrokerService(std::shared_ptr<ArtemisBrokerStorage> storage, log::Logger* logger)
    : storage_(std::move(storage)), logger_(logger) {}

// The names are collected before the vector is moved into the storage, as it cannot be relied on
// afterwards. Storing comes before pruning, so by the time a removed broker's client is dropped,
// lookups by name already use the new list.
void BrokerService::UpdateBrokers(std::vector<ArtemisBroker> brokers) {
  std::vector<std::string> names;
  names.reserve(brokers.size());
  for (const auto& b : brokers) names.push_back(b.name);
  storage_->UpdateBrokers(std::move(brokers));
  PruneHTTPClientCache(names);
}

std::vector<BrokerPtr> BrokerService::GetStoredBrokers() const { return storage_->GetBrokers(); }

Result<BrokerPtr> BrokerService::GetBrokerByName(std::string_view name) const {
  return storage_->GetBrokerByNameOrError(name);
}

// Returns the client cached under the broker's name while its settings key still matches, and
// otherwise builds and stores a new one. A name has a single slot, so changed settings replace the
// old client instead of adding a second. The method is const but fills the cache, so each access
// to clients_ has to hold clients_mu_.
Result<HttpClientPtr> BrokerService::HttpClientForBroker(const ArtemisBroker* b) const {
  if (b == nullptr) return NewBrokerHTTPClient(nullptr);
  const std::string key = BrokerHTTPClientConfigKey(b);
  {
    // A shared lock is enough for a lookup, so requests that find their client do not block one
    // another.
    std::shared_lock lk(clients_mu_);
    if (auto it = clients_.find(b->name); it != clients_.end() && it->second.key == key) {
      return it->second.client;
    }
  }
  // Built outside the lock: reading store files may take a while.
  VORN_ASSIGN_OR_RETURN(HttpClientPtr fresh, NewBrokerHTTPClient(b));
  // Another thread may have stored a client during the build, so the slot is checked again under
  // the exclusive lock. A failed build has returned before this point and leaves the cache as it
  // was.
  std::unique_lock lk(clients_mu_);
  auto& slot = clients_[b->name];
  if (slot.client && slot.key == key) return slot.client;  // the first one stored wins
  slot = Cached{key, fresh};
  return fresh;
}

// Makes the next request for these brokers build a new client and read its store files again,
// which the settings key alone would not bring about. Names without a cached client are ignored.
void BrokerService::ClearHTTPClientCache(const std::vector<std::string>& names) const {
  std::unique_lock lk(clients_mu_);
  for (const auto& n : names) clients_.erase(n);
}

// Drops the clients of brokers that are not in the list; an empty list empties the cache. A kept
// broker whose settings changed holds its old client until HttpClientForBroker sees the new key
// and replaces it.
void BrokerService::PruneHTTPClientCache(const std::vector<std::string>& keep) const {
  std::set<std::string> names(keep.begin(), keep.end());
  std::unique_lock lk(clients_mu_);
  std::erase_if(clients_, [&](const auto& e) { return names.count(e.first) == 0; });
}

size_t BrokerService::CachedClients() const {
  return core::brokers::SizeUnder(clients_mu_, clients_);
}

// Prepares the two things a request needs, the client and the URL. Both come from the same
// settings, so a change to either side of that derivation has to keep the client's TLS options in
// step with the URL's scheme.
Result<BrokerService::Runtime> BrokerService::JolokiaRuntime(const ArtemisBroker& b) const {
  VORN_ASSIGN_OR_RETURN(HttpClientPtr http, HttpClientForBroker(&b));
  if (!http) {
    VORN_ASSIGN_OR_RETURN(http, NewBrokerHTTPClient(nullptr));
  }
  return Runtime{client::ApiClient(std::move(http)), JolokiaURL(b)};
}

// Takes the first bean that matches the broker pattern; finding none is an error, so callers get a
// usable name or a failure.
Result<std::string> BrokerService::GetBrokerMBean(Stop stop, const ArtemisBroker& b) const {
  VORN_ASSIGN_OR_RETURN(Runtime rt, JolokiaRuntime(b));
  VORN_ASSIGN_OR_RETURN(auto names,
                        rt.api.SearchMBeans(stop, rt.url, b.username, b.password, kBrokerPattern));
  if (names.empty()) return Fail("broker mbean not found");
  return names.front();
}

// Maps each address to its bean name, using the "address" property of the object name. Beans where
// it is missing or empty are skipped. Of two beans with the same address the first one stays,
// since emplace does not overwrite.
Result<std::map<std::string, std::string>> BrokerService::ListAddressMBeans(
    Stop stop, const ArtemisBroker& b) const {
  VORN_ASSIGN_OR_RETURN(Runtime rt, JolokiaRuntime(b));
  VORN_ASSIGN_OR_RETURN(
      auto names, rt.api.SearchMBeans(stop, rt.url, b.username, b.password, kAddressesPattern));
  std::map<std::string, std::string> out;
  for (const auto& n : names) {
    auto props = ParseObjectName(n);
    const std::string& address = props["address"];
    if (!address.empty()) out.emplace(address, n);
  }
  return out;
}

// Works like ListAddressMBeans, but keys the beans by QueueKey and needs both an address and a
// queue property. The other queue methods split these keys again with AddressPart and QueuePart.
Result<std::map<std::string, std::string>> BrokerService::ListQueueMBeans(
    Stop stop, const ArtemisBroker& b) const {
  VORN_ASSIGN_OR_RETURN(Runtime rt, JolokiaRuntime(b));
  VORN_ASSIGN_OR_RETURN(auto names,
                        rt.api.SearchMBeans(stop, rt.url, b.username, b.password, kQueuesPattern));
  std::map<std::string, std::string> out;
  for (const auto& n : names) {
    auto props = ParseObjectName(n);
    const std::string& address = props["address"];
    const std::string& queue = props["queue"];
    if (!address.empty() && !queue.empty()) out.emplace(QueueKey(address, queue), n);
  }
  return out;
}

// Lists the address beans and matches the name exactly, letter case included. The bean name is the
// one the broker reported, so no object name has to be built or quoted from the address.
Result<std::string> BrokerService::LookupAddressMBean(Stop stop, const ArtemisBroker& b,
                                                      std::string_view address) const {
  VORN_ASSIGN_OR_RETURN(auto index, ListAddressMBeans(stop, b));
  auto it = index.find(std::string(address));
  if (it == index.end()) return Failf("address mbean not found for {}", address);
  return it->second;
}

// With an address, the pair must match exactly. With an empty address, the queue name alone is
// searched, and if several addresses have a queue of that name, the one whose address comes first
// in byte order is taken.
Result<std::string> BrokerService::LookupQueueMBean(Stop stop, const ArtemisBroker& b,
                                                    std::string_view address,
                                                    std::string_view queue) const {
  VORN_ASSIGN_OR_RETURN(auto index, ListQueueMBeans(stop, b));
  if (!address.empty()) {
    auto it = index.find(QueueKey(address, queue));
    if (it == index.end()) return Failf("queue mbean not found for {}", queue);
    return it->second;
  }
  for (const auto& [key, name] : index) {
    if (QueuePart(key) == queue) return name;
  }
  return Failf("queue mbean not found for {}", queue);
}

// Searches for the bean itself instead of calling GetBrokerMBean, so one runtime serves both the
// search and the read.
Result<Attributes> BrokerService::ReadBrokerAttributes(
    Stop stop, const ArtemisBroker& b, const std::vector<std::string>& attrs) const {
  VORN_ASSIGN_OR_RETURN(Runtime rt, JolokiaRuntime(b));
  VORN_ASSIGN_OR_RETURN(auto names,
                        rt.api.SearchMBeans(stop, rt.url, b.username, b.password, kBrokerPattern));
  if (names.empty()) return Fail("broker mbean not found");
  return rt.api.ReadAttributes(stop, rt.url, b.username, b.password, names.front(), attrs);
}

// Costs a search and a read for a single address; for several addresses ReadAddressesAttributes
// does one search and one batch.
Result<Attributes> BrokerService::ReadAddressAttributes(
    Stop stop, const ArtemisBroker& b, std::string_view address,
    const std::vector<std::string>& attrs) const {
  VORN_ASSIGN_OR_RETURN(std::string mbean, LookupAddressMBean(stop, b, address));
  VORN_ASSIGN_OR_RETURN(Runtime rt, JolokiaRuntime(b));
  return rt.api.ReadAttributes(stop, rt.url, b.username, b.password, mbean, attrs);
}

// Takes pairs of bean name and the caller's own name, reads all beans in one batch and returns the
// values under the caller's names. If a bean is given twice, the later name receives the values.
Result<std::map<std::string, Attributes>> BrokerService::ReadMBeansAttributes(
    Stop stop, const ArtemisBroker& b,
    const std::vector<std::pair<std::string, std::string>>& names,
    const std::vector<std::string>& attrs) const {
  std::vector<std::string> mbeans;
  std::map<std::string, std::string> by_mbean;
  for (const auto& [mbean, name] : names) {
    mbeans.push_back(mbean);
    by_mbean[mbean] = name;
  }
  VORN_ASSIGN_OR_RETURN(Runtime rt, JolokiaRuntime(b));
  VORN_ASSIGN_OR_RETURN(
      auto read, rt.api.ReadAttributesBatch(stop, rt.url, b.username, b.password, mbeans, attrs));
  std::map<std::string, Attributes> out;
  // Answers are matched by bean name and not by position, so their order does not matter. A bean
  // without an answer is simply absent from the result, and an answer for an unknown bean is
  // dropped.
  for (auto& [mbean, values] : read) {
    if (auto it = by_mbean.find(mbean); it != by_mbean.end()) out[it->second] = std::move(values);
  }
  return out;
}

// All addresses must exist: one that has no bean, perhaps because it was deleted since the caller
// listed it, fails the whole call before attributes are read.
Result<std::map<std::string, Attributes>> BrokerService::ReadAddressesAttributes(
    Stop stop, const ArtemisBroker& b, const std::vector<std::string>& addresses,
    const std::vector<std::string>& attrs) const {
  VORN_ASSIGN_OR_RETURN(auto index, ListAddressMBeans(stop, b));
  std::vector<std::pair<std::string, std::string>> by_mbean;
  for (const auto& a : addresses) {
    auto it = index.find(a);
    if (it == index.end()) return Failf("address mbean not found for {}", a);
    by_mbean.emplace_back(it->second, a);
  }
  return ReadMBeansAttributes(stop, b, by_mbean, attrs);
}

// An empty address is allowed and makes LookupQueueMBean search by queue name alone.
Result<Attributes> BrokerService::ReadQueueAttributes(Stop stop, const ArtemisBroker& b,
                                                      std::string_view address,
                                                      std::string_view queue,
                                                      const std::vector<std::string>& attrs) const {
  VORN_ASSIGN_OR_RETURN(std::string mbean, LookupQueueMBean(stop, b, address, queue));
  VORN_ASSIGN_OR_RETURN(Runtime rt, JolokiaRuntime(b));
  return rt.api.ReadAttributes(stop, rt.url, b.username, b.password, mbean, attrs);
}

// The map goes from queue name to address, the shape ListQueueAddressesByQueueName returns. The
// result is keyed by queue name alone, so a name can stand for only one address per call. A pair
// without a bean fails the whole call.
Result<std::map<std::string, Attributes>> BrokerService::ReadQueuesAttributes(
    Stop stop, const ArtemisBroker& b, const std::map<std::string, std::string>& queues,
    const std::vector<std::string>& attrs) const {
  VORN_ASSIGN_OR_RETURN(auto index, ListQueueMBeans(stop, b));
  std::vector<std::pair<std::string, std::string>> by_mbean;
  for (const auto& [queue, address] : queues) {
    auto it = index.find(QueueKey(address, queue));
    if (it == index.end()) return Failf("queue mbean not found for {}/{}", address, queue);
    by_mbean.emplace_back(it->second, queue);
  }
  return ReadMBeansAttributes(stop, b, by_mbean, attrs);
}

// Tells a missing attribute from a failed read: the first is a success with an empty optional, the
// second an error.
Result<std::optional<json::Value>> BrokerService::ReadQueueAttribute(
    Stop stop, const ArtemisBroker& b, std::string_view address, std::string_view queue,
    const std::string& attr) const {
  VORN_ASSIGN_OR_RETURN(auto values, ReadQueueAttributes(stop, b, address, queue, {attr}));
  auto it = values.find(attr);
  if (it == values.end()) return std::optional<json::Value>();
  return std::optional<json::Value>(std::move(it->second));
}

// Finds the broker bean and runs op on it. The operation name is passed on as given, so an
// overloaded one has to arrive with its signature, as ExecBrokerStringBool does.
Result<json::Value> BrokerService::ExecBroker(Stop stop, const ArtemisBroker& b,
                                              std::string_view op,
                                              std::vector<json::Value> args) const {
  VORN_ASSIGN_OR_RETURN(std::string mbean, GetBrokerMBean(stop, b));
  VORN_ASSIGN_OR_RETURN(Runtime rt, JolokiaRuntime(b));
  return rt.api.Exec(stop, rt.url, b.username, b.password, mbean, op, std::move(args));
}

// Calls an operation that takes a string and a flag when it is not known whether the broker
// declares the flag as primitive boolean or as java.lang.Boolean. Jolokia picks an overload by the
// exact signature, so the primitive form is tried first and the boxed one second. The first call
// gets a copy of the arguments because the second may still need them.
Result<json::Value> BrokerService::ExecBrokerStringBool(Stop stop, const ArtemisBroker& b,
                                                        std::string_view name,
                                                        std::vector<json::Value> args) const {
  auto first = ExecBroker(stop, b, fmt::format("{}(java.lang.String,boolean)", name), args);
  if (first) return first;
  // Only the error that says this operation is overloaded leads to the second attempt. Any other
  // failure is returned as it is, so an operation that was refused for another reason is not sent
  // again.
  const std::string& t = first.error().Text();
  if (t.find(fmt::format("Operation {}", name)) == std::string::npos ||
      t.find("is overloaded") == std::string::npos) {
    return first;
  }
  return ExecBroker(stop, b, fmt::format("{}(java.lang.String,java.lang.Boolean)", name),
                    std::move(args));
}

// Resolves the address to its bean first, so an unknown address fails before any operation is
// sent.
Result<json::Value> BrokerService::ExecAddress(Stop stop, const ArtemisBroker& b,
                                               std::string_view address, std::string_view op,
                                               std::vector<json::Value> args) const {
  VORN_ASSIGN_OR_RETURN(std::string mbean, LookupAddressMBean(stop, b, address));
  VORN_ASSIGN_OR_RETURN(Runtime rt, JolokiaRuntime(b));
  return rt.api.Exec(stop, rt.url, b.username, b.password, mbean, op, std::move(args));
}

// As with reads, an empty address lets the queue name alone pick the bean, which decides where the
// operation runs.
Result<json::Value> BrokerService::ExecQueue(Stop stop, const ArtemisBroker& b,
                                             std::string_view address, std::string_view queue,
                                             std::string_view op,
                                             std::vector<json::Value> args) const {
  VORN_ASSIGN_OR_RETURN(std::string mbean, LookupQueueMBean(stop, b, address, queue));
  VORN_ASSIGN_OR_RETURN(Runtime rt, JolokiaRuntime(b));
  return rt.api.Exec(stop, rt.url, b.username, b.password, mbean, op, std::move(args));
}

// Asks for the sessions of many connections in one batch, with one exec request on the broker bean
// per id. Without ids it returns before any request is made.
Result<std::map<std::string, std::vector<std::string>>> BrokerService::ListConnectionSessions(
    Stop stop, const ArtemisBroker& b, const std::vector<std::string>& ids) const {
  std::map<std::string, std::vector<std::string>> out;
  if (ids.empty()) return out;
  VORN_ASSIGN_OR_RETURN(std::string mbean, GetBrokerMBean(stop, b));
  std::vector<client::JolokiaRequest> reqs;
  for (const auto& id : ids) {
    client::JolokiaRequest r;
    r.type = "exec";
    r.mbean = mbean;
    r.operation = "listSessions(java.lang.String)";
    r.arguments = {json::Value::String(id)};
    reqs.push_back(std::move(r));
  }
  VORN_ASSIGN_OR_RETURN(Runtime rt, JolokiaRuntime(b));
  VORN_ASSIGN_OR_RETURN(auto values, rt.api.ExecBatch(stop, rt.url, b.username, b.password, reqs));
  // Results are matched to ids by position, so reqs must keep the order of ids. The double bound
  // covers an answer of a different length; ids without a value are then absent from the map.
  for (size_t i = 0; i < values.size() && i < ids.size(); ++i) {
    out[ids[i]] = NormalizeStringList(values[i]);
  }
  return out;
}

Result<std::vector<std::string>> BrokerService::ListAddressNames(Stop stop,
                                                                 const ArtemisBroker& b) const {
  VORN_ASSIGN_OR_RETURN(auto index, ListAddressMBeans(stop, b));
  std::vector<std::string> out;
  for (const auto& [name, mbean] : index) out.push_back(name);  // the map keeps byte order
  return out;
}

// Searches all queue beans and keeps those of one address. An address without queues, or one that
// does not exist, gives an empty list and not an error.
Result<std::vector<std::string>> BrokerService::ListAddressQueueNames(
    Stop stop, const ArtemisBroker& b, std::string_view address) const {
  VORN_ASSIGN_OR_RETURN(auto index, ListQueueMBeans(stop, b));
  std::vector<std::string> out;
  for (const auto& [key, mbean] : index) {
    if (AddressPart(key) == address) out.emplace_back(QueuePart(key));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Groups all queues by address with a single search, which spares a caller with many addresses one
// ListAddressQueueNames call each. An address without queues has no entry, so callers must expect
// a missing key. The sets leave the names sorted and unique.
Result<std::map<std::string, std::vector<std::string>>> BrokerService::ListAllAddressQueueNames(
    Stop stop, const ArtemisBroker& b) const {
  VORN_ASSIGN_OR_RETURN(auto index, ListQueueMBeans(stop, b));
  std::map<std::string, std::set<std::string>> sets;
  for (const auto& [key, mbean] : index) {
    sets[std::string(AddressPart(key))].emplace(QueuePart(key));
  }
  std::map<std::string, std::vector<std::string>> out;
  for (auto& [a, qs] : sets) out[a] = std::vector<std::string>(qs.begin(), qs.end());
  return out;
}

// If a queue name occurs under several addresses, the last address in byte order stays, because
// each assignment overwrites the one before. LookupQueueMBean with an empty address takes the
// first one instead.
Result<std::map<std::string, std::string>> BrokerService::ListQueueAddressesByQueueName(
    Stop stop, const ArtemisBroker& b) const {
  VORN_ASSIGN_OR_RETURN(auto index, ListQueueMBeans(stop, b));
  std::map<std::string, std::string> out;
  for (const auto& [key, mbean] : index) {
    out[std::string(QueuePart(key))] = std::string(AddressPart(key));
  }
  return out;
}

// Checks a broker in three steps: a client can be built, the broker bean can be found with the
// given login, and an attribute can be read. Each failure gets its own prefix, so the message
// shows which step went wrong. The client built here is cached under the broker's name like any
// other.
Status BrokerService::VerifyBroker(Stop stop, const ArtemisBroker& broker, bool /*force*/) const {
  if (logger_) logger_->Debug("verifying artemis broker", {log::F("broker", broker.name)});
  auto rt = JolokiaRuntime(broker);
  if (!rt) return FailWrap("failed to configure jolokia client", rt.error());
  auto names =
      rt->api.SearchMBeans(stop, rt->url, broker.username, broker.password, kBrokerPattern);
  if (!names) return FailWrap("failed to access jolokia management", names.error());
  if (names->empty()) {
    return FailWrap("failed to access jolokia management", Error("broker mbean not found"));
  }
  // The value of "Version" is not used; the read proves that attributes are accessible, which a
  // successful search alone does not.
  auto read = rt->api.ReadAttributes(stop, rt->url, broker.username, broker.password,
                                     names->front(), {"Version"});
  if (!read) return FailWrap("failed to read broker attributes", read.error());
  if (logger_) {
    logger_->Debug("artemis broker verified successfully", {log::F("broker", broker.name)});
  }
  return {};
}

// Lists the brokers held in the storage without contacting them; "online" is set for each one and
// is not the outcome of a request.
std::vector<models::ArtemisBrokerResponseDto> BrokerService::GetBrokers() const {
  std::vector<models::ArtemisBrokerResponseDto> out;
  for (const auto& b : storage_->GetBrokers()) {
    models::ArtemisBrokerResponseDto d;
    d.name = b->name;
    d.status = "online";
    out.push_back(std::move(d));
  }
  return out;
}

namespace {

// Gives a value only for a real JSON boolean; a missing attribute or a text such as "true" leaves
// the DTO field unset.
std::optional<bool> AsBool(const Attributes& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end() || !it->second.is_bool()) return std::nullopt;
  return it->second.bool_value();
}
std::optional<int64_t> AsInt(const Attributes& m, const std::string& key) {
  auto it = m.find(key);
  return AsInt64Ptr(it == m.end() ? nullptr : &it->second);
}
std::optional<std::string> AsText(const Attributes& m, const std::string& key) {
  auto it = m.find(key);
  return AsStringPtr(it == m.end() ? nullptr : &it->second);
}

}  // namespace

// Reads the broker's live figures in one request and copies them field by field. Each attribute
// has to appear both in the requested list and in the assignments below, under the same spelling.
// A flag the broker does not report stays unset instead of becoming false.
Result<models::ArtemisBrokerConfigReviewDto> BrokerService::GetBrokerReview(
    Stop stop, std::string_view name) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, GetBrokerByName(name));
  VORN_ASSIGN_OR_RETURN(
      Attributes m, ReadBrokerAttributes(
                        stop, *b,
                        {"Version", "Active", "Started", "UptimeMillis", "ConnectionCount",
                         "TotalConnectionCount", "TotalMessageCount", "TotalMessagesAdded",
                         "AddressCount", "QueueCount", "TotalConsumerCount", "AddressMemoryUsage",
                         "AddressMemoryUsagePercentage", "DiskStoreUsage", "Clustered"}));
  models::ArtemisBrokerConfigReviewDto d;
  d.version = AsText(m, "Version");
  d.active = AsBool(m, "Active");
  d.started = AsBool(m, "Started");
  d.uptime_millis = AsInt(m, "UptimeMillis");
  d.connection_count = AsInt(m, "ConnectionCount");
  d.total_connection_count = AsInt(m, "TotalConnectionCount");
  // The names cross here: the DTO's message_count comes from "TotalMessageCount", while its
  // total_message_count comes from "TotalMessagesAdded".
  d.message_count = AsInt(m, "TotalMessageCount");
  d.total_message_count = AsInt(m, "TotalMessagesAdded");
  d.address_count = AsInt(m, "AddressCount");
  d.queue_count = AsInt(m, "QueueCount");
  d.consumer_count = AsInt(m, "TotalConsumerCount");
  d.address_memory_usage = AsInt(m, "AddressMemoryUsage");
  d.address_memory_usage_percentage = AsInt(m, "AddressMemoryUsagePercentage");
  // The number is converted from its JSON text, and the type test keeps non-numeric text away from
  // stof, which would throw on it.
  if (auto it = m.find("DiskStoreUsage"); it != m.end() && it->second.is_number()) {
    d.disk_store_usage_percentage = std::stof(it->second.text());
  }
  d.clustered = AsBool(m, "Clustered");
  return d;
}

// Reads the broker's configuration in the same way as GetBrokerReview, from one request on the
// broker bean. A new field needs its attribute in the list and an assignment with the accessor for
// its type: AsBool, AsInt or AsText.
Result<models::ArtemisBrokerConfigurationDto> BrokerService::GetBrokerConfig(
    Stop stop, std::string_view name) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, GetBrokerByName(name));
  VORN_ASSIGN_OR_RETURN(Attributes m, ReadBrokerAttributes(stop, *b,
                                                           {"ThreadPoolMaxSize",
                                                            "ScheduledThreadPoolMaxSize",
                                                            "SecurityInvalidationInterval",
                                                            "SecurityEnabled",
                                                            "BindingsDirectory",
                                                            "JournalDirectory",
                                                            "JournalType",
                                                            "JournalSyncTransactional",
                                                            "JournalSyncNonTransactional",
                                                            "JournalFileSize",
                                                            "JournalMinFiles",
                                                            "JournalMaxIO",
                                                            "JournalBufferSize",
                                                            "JournalPoolFiles",
                                                            "JournalBufferTimeout",
                                                            "FailoverOnServerShutdown",
                                                            "JournalCompactMinFiles",
                                                            "JournalCompactPercentage",
                                                            "PersistenceEnabled",
                                                            "CreateBindingsDir",
                                                            "CreateJournalDir",
                                                            "MessageCounterEnabled",
                                                            "MessageCounterMaxDayCount",
                                                            "MessageCounterSamplePeriod",
                                                            "Backup",
                                                            "SharedStore",
                                                            "PagingDirectory",
                                                            "PersistDeliveryCountBeforeDelivery",
                                                            "ConnectionTTLOverride",
                                                            "ManagementAddress",
                                                            "NodeID",
                                                            "ActivationSequence",
                                                            "ManagementNotificationAddress",
                                                            "IDCacheSize",
                                                            "PersistIDCache",
                                                            "LargeMessagesDirectory",
                                                            "WildcardRoutingEnabled",
                                                            "TransactionTimeout",
                                                            "TransactionTimeoutScanPeriod",
                                                            "MessageExpiryScanPeriod",
                                                            "AsyncConnectionExecutionEnabled",
                                                            "DiskScanPeriod",
                                                            "MaxDiskUsage",
                                                            "GlobalMaxSize",
                                                            "HAPolicy",
                                                            "AuthenticationCacheSize"}));
  models::ArtemisBrokerConfigurationDto d;
  d.thread_pool_max_size = AsInt(m, "ThreadPoolMaxSize");
  d.scheduled_thread_pool_max_size = AsInt(m, "ScheduledThreadPoolMaxSize");
  d.security_invalidation_interval = AsInt(m, "SecurityInvalidationInterval");
  d.security_enabled = AsBool(m, "SecurityEnabled");
  d.bindings_directory = AsText(m, "BindingsDirectory");
  d.journal_directory = AsText(m, "JournalDirectory");
  d.journal_type = AsText(m, "JournalType");
  d.journal_sync_transactional = AsBool(m, "JournalSyncTransactional");
  d.journal_sync_non_transactional = AsBool(m, "JournalSyncNonTransactional");
  d.journal_file_size = AsInt(m, "JournalFileSize");
  d.journal_min_files = AsInt(m, "JournalMinFiles");
  d.journal_max_io = AsInt(m, "JournalMaxIO");
  d.journal_buffer_size = AsInt(m, "JournalBufferSize");
  d.journal_pool_files = AsInt(m, "JournalPoolFiles");
  d.journal_buffer_timeout = AsInt(m, "JournalBufferTimeout");
  d.failover_on_server_shutdown = AsBool(m, "FailoverOnServerShutdown");
  d.journal_compact_min_files = AsInt(m, "JournalCompactMinFiles");
  d.journal_compact_percentage = AsInt(m, "JournalCompactPercentage");
  d.persistence_enabled = AsBool(m, "PersistenceEnabled");
  d.create_bindings_dir = AsBool(m, "CreateBindingsDir");
  d.create_journal_dir = AsBool(m, "CreateJournalDir");
  d.message_counter_enabled = AsBool(m, "MessageCounterEnabled");
  d.message_counter_max_day_count = AsInt(m, "MessageCounterMaxDayCount");
  d.message_counter_sample_period = AsInt(m, "MessageCounterSamplePeriod");
  d.backup = AsBool(m, "Backup");
  d.shared_store = AsBool(m, "SharedStore");
  d.paging_directory = AsText(m, "PagingDirectory");
  d.persist_delivery_count_before_delivery = AsBool(m, "PersistDeliveryCountBeforeDelivery");
  d.connection_ttl_override = AsInt(m, "ConnectionTTLOverride");
  d.management_address = AsText(m, "ManagementAddress");
  d.node_id = AsText(m, "NodeID");
  if (!d.node_id) d.node_id = AsText(m, "NodeId");
  d.activation_sequence = AsInt(m, "ActivationSequence");
  d.management_notification_address = AsText(m, "ManagementNotificationAddress");
  d.id_cache_size = AsInt(m, "IDCacheSize");
  if (!d.id_cache_size) d.id_cache_size = AsInt(m, "IdCacheSize");
  d.persist_id_cache = AsBool(m, "PersistIDCache");
  if (!d.persist_id_cache) d.persist_id_cache = AsBool(m, "PersistIdCache");
  d.large_messages_directory = AsText(m, "LargeMessagesDirectory");
  d.wildcard_routing_enabled = AsBool(m, "WildcardRoutingEnabled");
  d.transaction_timeout = AsInt(m, "TransactionTimeout");
  d.transaction_timeout_scan_period = AsInt(m, "TransactionTimeoutScanPeriod");
  d.message_expiry_scan_period = AsInt(m, "MessageExpiryScanPeriod");
  d.async_connection_execution_enabled = AsBool(m, "AsyncConnectionExecutionEnabled");
  d.disk_scan_period = AsInt(m, "DiskScanPeriod");
  d.max_disk_usage = AsInt(m, "MaxDiskUsage");
  d.global_max_size = AsInt(m, "GlobalMaxSize");
  d.ha_policy = AsText(m, "HAPolicy");
  if (!d.ha_policy) d.ha_policy = AsText(m, "HaPolicy");
  d.authentication_cache_size = AsInt(m, "AuthenticationCacheSize");
  return d;
}

}  // namespace vorn::artemis
