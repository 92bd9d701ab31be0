/*
 * Reads a broker's connections, sessions, consumers and producers through BrokerService, shapes
 * them into DTOs, and closes connections, sessions and consumers by id. A list read runs a
 * management operation, turns the reply into JSON text with ListText, decodes it, then filters and
 * maps the rows. Some fields need a second source: session ids come from further broker calls, a
 * session's connection from GetConnections, a consumer's address from the queue-to-address map.
 * These reads happen one after another, so their answers may differ if the broker changes in
 * between. A failed step ends the call with its error, without partial rows.
 */
#include "internal/core/brokers/artemis/service/client_service.hpp"

#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::artemis {
namespace {

// Zero and negative milliseconds mean "no time" and give an absent value instead of a date at the
// epoch.
std::optional<Time> TimeOf(int64_t ms) {
  if (ms <= 0) return std::nullopt;
  // The remainder is scaled to nanoseconds: 1500 ms gives 1 s and 500000000 ns. It is at most 999,
  // so the product stays within int32_t.
  return Time::FromUnixSeconds(ms / 1000, static_cast<int32_t>(ms % 1000) * 1000000).Local();
}

// Turns an empty string into an absent optional, so the DTO fields filled through it never hold
// "". The exact-match filters below rely on that.
std::optional<std::string> NonEmpty(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// The text of a list operation's value (a JSON text, or the value itself).
std::string ListText(const json::Value& v) {
  // Null gives an empty text, which callers replace with "null" so that the decoders never receive
  // an empty string.
  if (v.is_null()) return "";
  if (v.is_string()) return v.text();
  return json::Serialize(v);
}

// Leaves session_ids unset, because the connection row does not carry them; both callers fill them
// in afterwards.
models::ConnectionDto ToDto(const client::Connection& c) {
  models::ConnectionDto d;
  d.id = c.id;
  d.address = NonEmpty(c.address);
  d.creation = TimeOf(c.timestamp);
  d.implementation = NonEmpty(c.implementation);
  d.session_count = c.session_count;
  return d;
}

}  // namespace

// Cuts at the first "::" only: "orders::eu" gives {"orders", "eu"}, "a::b::c" gives {"a", "b::c"},
// and plain "orders" gives {"orders", ""}.
std::pair<std::string, std::string> SplitDestination(std::string_view dest) {
  size_t at = dest.find("::");
  if (at == std::string_view::npos) return {std::string(dest), ""};
  return {std::string(dest.substr(0, at)), std::string(dest.substr(at + 2))};
}

Result<std::vector<client::Connection>> ClientService::ListConnections(
    Stop stop, const ArtemisBroker& b, const std::optional<std::string>& search) const {
  VORN_ASSIGN_OR_RETURN(json::Value v, brokers_->ExecBroker(stop, b, "listConnectionsAsJSON", {}));
  VORN_ASSIGN_OR_RETURN(auto list,
                        client::DecodeConnections(ListText(v).empty() ? "null" : ListText(v)));
  if (!search) return list;
  std::vector<client::Connection> out;
  for (auto& c : list) {
    // A hit in any one of the three fields keeps the connection.
    if (ContainsFold(c.id, *search) || ContainsFold(c.address, *search) ||
        ContainsFold(c.implementation, *search)) {
      out.push_back(std::move(c));
    }
  }
  return out;
}

Result<std::vector<models::ConnectionDto>> ClientService::GetConnectionsPage(
    Stop stop, std::string_view broker, const std::optional<std::string>& search, int64_t page,
    int64_t per_page, int64_t& page_count) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_ASSIGN_OR_RETURN(auto list, ListConnections(stop, *b, search));
  // Paging runs after the search filter, so pages are cut from the matching connections only.
  auto items = Paginate(std::move(list), page, per_page, page_count);
  std::vector<std::string> ids;
  for (const auto& c : items) ids.push_back(c.id);
  // Session ids are requested just for the connections left on this page, which keeps the request
  // small on a busy broker.
  VORN_ASSIGN_OR_RETURN(auto sessions, brokers_->ListConnectionSessions(stop, *b, ids));
  std::vector<models::ConnectionDto> out;
  for (const auto& c : items) {
    models::ConnectionDto d = ToDto(c);
    // Indexing adds an empty list for an id missing from the answer, so session_ids is then
    // present but empty, not absent.
    d.session_ids = sessions[c.id];
    out.push_back(std::move(d));
  }
  return out;
}

Result<std::vector<models::ConnectionDto>> ClientService::GetConnections(
    Stop stop, std::string_view broker, const std::optional<std::string>& search) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_ASSIGN_OR_RETURN(auto list, ListConnections(stop, *b, std::nullopt));
  std::vector<models::ConnectionDto> out;
  for (const auto& c : list) {
    // Runs once per connection: 20 connections take 20 of these calls on top of the listing, and
    // one failure fails the whole read.
    VORN_ASSIGN_OR_RETURN(json::Value v,
                          brokers_->ExecBroker(stop, *b, "listSessions(java.lang.String)",
                                               {json::Value::String(c.id)}));
    if (search && !ContainsFold(c.id, *search) && !ContainsFold(c.address, *search) &&
        !ContainsFold(c.implementation, *search)) {
      continue;
    }
    models::ConnectionDto d = ToDto(c);
    d.session_ids = NormalizeStringList(v);
    out.push_back(std::move(d));
  }
  return out;
}

Status ClientService::CloseConnection(Stop stop, std::string_view broker,
                                      std::string_view id) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_TRY(brokers_->ExecBroker(stop, *b, "closeConnectionWithID",
                                {json::Value::String(std::string(id))}));
  return {};
}

Result<std::vector<models::SessionDto>> ClientService::GetSessions(
    Stop stop, std::string_view broker, const std::optional<std::string>& connection,
    const std::optional<std::string>& search) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  json::Value v;
  // An empty connection id counts as no filter and lists the sessions of the whole broker.
  if (connection && !connection->empty()) {
    VORN_ASSIGN_OR_RETURN(v, brokers_->ExecBroker(stop, *b, "listSessionsAsJSON",
                                                  {json::Value::String(*connection)}));
  } else {
    VORN_ASSIGN_OR_RETURN(v, brokers_->ExecBroker(stop, *b, "listAllSessionsAsJSON", {}));
  }
  std::string text = ListText(v);
  VORN_ASSIGN_OR_RETURN(auto list, client::DecodeSessions(text.empty() ? "null" : text));
  // Fetched without the search text, which applies to session fields here; narrowing the
  // connections would lose the owners of matching sessions.
  VORN_ASSIGN_OR_RETURN(auto conns, GetConnections(stop, broker, std::nullopt));
  std::vector<models::SessionDto> out;
  for (const auto& s : list) {
    models::SessionDto d;
    d.id = s.id;
    d.creation = TimeOf(s.timestamp);
    d.consumer_count = s.consumer_count;
    d.user = NonEmpty(s.principal);
    d.metadata = s.metadata;
    // Finds the owner by looking for the session id in each connection's session_ids. If none
    // lists it, for example because the session opened or closed between the reads, connection_id
    // stays unset.
    for (const auto& c : conns) {
      for (const auto& sid : c.session_ids.value_or(std::vector<std::string>{})) {
        if (sid == s.id) d.connection_id = c.id;
      }
    }
    if (search) {
      bool hit = ContainsFold(s.id, *search) || ContainsFold(s.principal, *search);
      // Metadata keys count as well as values, so searching for a key finds the sessions that
      // carry it.
      for (const auto& [k, val] : s.metadata) {
        if (ContainsFold(k, *search) || ContainsFold(val, *search)) hit = true;
      }
      if (!hit) continue;
    }
    out.push_back(std::move(d));
  }
  return out;
}

Status ClientService::CloseSession(Stop stop, std::string_view broker, std::string_view connection,
                                   std::string_view session) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  // Both arguments are strings, so the compiler cannot catch a swap: the connection id goes first,
  // then the session id.
  VORN_TRY(brokers_->ExecBroker(
      stop, *b, "closeSessionWithID(java.lang.String,java.lang.String)",
      {json::Value::String(std::string(connection)), json::Value::String(std::string(session))}));
  return {};
}

Result<std::vector<models::ConsumerDto>> ClientService::GetConsumers(
    Stop stop, std::string_view broker, const std::optional<std::string>& address,
    const std::optional<std::string>& queue, const std::optional<std::string>& search) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_ASSIGN_OR_RETURN(json::Value v,
                        brokers_->ExecBroker(stop, *b, "listAllConsumersAsJSON", {}));
  std::string text = ListText(v);
  VORN_ASSIGN_OR_RETURN(auto list, client::DecodeConsumers(text.empty() ? "null" : text));
  VORN_ASSIGN_OR_RETURN(auto addresses, brokers_->ListQueueAddressesByQueueName(stop, *b));
  std::vector<models::ConsumerDto> out;
  for (const auto& c : list) {
    // Leaves out consumers whose queue name contains the broker's management address; with no such
    // address configured, nothing is skipped.
    if (!b->management_address.empty() && ContainsFold(c.queue_name, b->management_address)) {
      continue;
    }
    models::ConsumerDto d;
    d.id = NonEmpty(c.id);
    d.connection_id = NonEmpty(c.connection_id);
    d.session_id = NonEmpty(c.session_id);
    d.queue_name = NonEmpty(c.queue_name);
    // The address is looked up by queue name. A queue missing from the map leaves address_name
    // unset, and any address filter then drops that consumer.
    if (auto it = addresses.find(c.queue_name); it != addresses.end()) {
      d.address_name = NonEmpty(it->second);
    }
    d.browse_only = c.browse_only;
    d.creation_time = TimeOf(c.creation_time);
    d.delivering_count = c.delivering_count;
    // Address and queue must match exactly, while the search looks for a part of an id; a consumer
    // has to pass all the filters given.
    if (address && (!d.address_name || *d.address_name != *address)) continue;
    if (queue && (!d.queue_name || *d.queue_name != *queue)) continue;
    if (search && !ContainsFold(c.id, *search) && !ContainsFold(c.connection_id, *search) &&
        !ContainsFold(c.session_id, *search)) {
      continue;
    }
    out.push_back(std::move(d));
  }
  return out;
}

Result<bool> ClientService::CloseConsumer(Stop stop, std::string_view broker,
                                          std::string_view session,
                                          std::string_view consumer) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_ASSIGN_OR_RETURN(json::Value v,
                        brokers_->ExecBroker(stop, *b, "closeConsumerWithID",
                                             {json::Value::String(std::string(session)),
                                              json::Value::String(std::string(consumer))}));
  // The reply may be a boolean or a text: true, "true" and "1" give true, while other replies,
  // such as null or a number, give false. A failed call returns an error instead of false.
  if (v.is_bool()) return v.bool_value();
  if (v.is_string()) return text::EqualFold(v.text(), "true") || v.text() == "1";
  return false;
}

Result<std::vector<models::ProducerDto>> ClientService::GetProducers(
    Stop stop, std::string_view broker, const std::optional<std::string>& address,
    const std::optional<std::string>& search) const {
  VORN_ASSIGN_OR_RETURN(BrokerPtr b, brokers_->GetBrokerByName(broker));
  VORN_ASSIGN_OR_RETURN(json::Value v,
                        brokers_->ExecBroker(stop, *b, "listProducersInfoAsJSON", {}));
  std::string text = ListText(v);
  VORN_ASSIGN_OR_RETURN(auto list, client::DecodeProducers(text.empty() ? "null" : text));
  std::vector<models::ProducerDto> out;
  for (const auto& p : list) {
    if (!b->management_address.empty() && ContainsFold(p.destination, b->management_address)) {
      continue;
    }
    // For "orders::eu" the address is "orders" and the queue "eu"; without "::" the whole
    // destination is the address and queue_name stays unset.
    auto [a, q] = SplitDestination(p.destination);
    models::ProducerDto d;
    d.connection_id = NonEmpty(p.connection_id);
    d.session_id = NonEmpty(p.session_id);
    d.last_uuid_sent = NonEmpty(p.last_uuid_sent);
    d.msg_sent = p.msg_sent;
    d.address_name = NonEmpty(a);
    d.queue_name = NonEmpty(q);
    if (address && (!d.address_name || *d.address_name != *address)) continue;
    // The search sees the unsplit destination, so a text such as "orders::eu" can match too.
    if (search && !ContainsFold(p.connection_id, *search) && !ContainsFold(p.session_id, *search) &&
        !ContainsFold(p.destination, *search) && !ContainsFold(p.last_uuid_sent, *search)) {
      continue;
    }
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace vorn::artemis
