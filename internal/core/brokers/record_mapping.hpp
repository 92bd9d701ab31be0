// The mapping steps shared by the broker kinds' mappers: the common part of the management record
// and of the typed model, the frame of writing a stored broker, and the small text forms of the
// stored property values. Included by the kinds' mappers only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/model/broker.hpp"
#include "internal/core/model/broker_models.hpp"

namespace vorn::core::brokers {

// The record's property map, created empty when the record has none.
model::Properties& Props(model::Broker& b);
void SetNotEmpty(model::Properties& p, std::string_view key, const std::string& value);
std::string BoolText(bool b);
// Joined with "," / split on "," with nothing trimmed (an empty text gives no items).
std::string Join(const std::vector<std::string>& items);
std::vector<std::string> Split(const std::string& text);
// A decimal integer: an optional sign and digits, within 64 bits.
std::optional<int64_t> ParseDecimal(std::string_view s);

// The common part of a management record from a stored record: every flag present.
template <class DTO>
void FillDTOBase(DTO& dto, const model::Broker& b) {
  dto.id = b.id;
  dto.name = b.name;
  dto.type = b.type;
  dto.enabled = b.enabled;
  dto.verified = b.verified;
  dto.last_error = b.last_error;
  dto.warnings = b.warnings.Get();
}

// The common part of a typed model from a stored record.
template <class M>
void FillBase(M& m, const model::Broker& b) {
  m.id = b.id;
  m.name = b.name;
  m.type = b.type;
  m.enabled = b.enabled;
  m.verified = b.verified;
  m.warnings = b.warnings.Get();
}

// The frame every kind's writing shares: kind and name first, the property keys, the flag last.
template <class DTO, class Keys>
void MapFrame(model::Broker& b, const DTO& dto, std::string_view kind, Keys keys) {
  b.type = model::BrokerType(kind);
  b.name = dto.name;
  keys(Props(b));
  if (dto.enabled) b.enabled = *dto.enabled;
}

// A stored record as a kind's management record or typed model: the common part, then the
// kind's own fields as `read` (fields, properties) takes them from the property map.
template <class DTO, class Read>
DTO ToManagementRecord(const model::Broker& b, Read read) {
  DTO dto;
  FillDTOBase(dto, b);
  read(dto, b.properties);
  return dto;
}
template <class M, class Read>
M ToTypedModel(const model::Broker& b, Read read) {
  M m;
  FillBase(m, b);
  read(m, b.properties);
  return m;
}

// A key or trust store file: its location and the password that opens it. The Artemis and etcd
// security settings each name their own store record after it.
struct StoreFile {
  std::string location;
  std::string password;
};

// A key or trust store's location and password under `prefix` ("ssl.keystore."): both written
// when the store is given; read back only when a location is stored.
template <class Store>
void WriteStoreKeys(model::Properties& p, std::string_view prefix, const std::optional<Store>& s) {
  if (!s) return;
  p.Set(std::string(prefix) + "location", s->location);
  p.Set(std::string(prefix) + "password", s->password);
}
template <class Store>
std::optional<Store> ReadStoreKeys(const model::Properties& p, std::string_view prefix) {
  std::string location = p.Get(std::string(prefix) + "location");
  if (location.empty()) return std::nullopt;
  Store s;
  s.location = std::move(location);
  s.password = p.Get(std::string(prefix) + "password");
  return s;
}

// A security setting's key and trust stores (`keystore`, `truststore`) under `prefix` followed by
// "keystore." and "truststore." (as WriteStoreKeys and ReadStoreKeys have them).
template <class Security>
void WriteStorePair(model::Properties& p, std::string_view prefix, const Security& s) {
  WriteStoreKeys(p, std::string(prefix) + "keystore.", s.keystore);
  WriteStoreKeys(p, std::string(prefix) + "truststore.", s.truststore);
}
template <class Security>
void ReadStorePair(Security& s, const model::Properties& p, std::string_view prefix) {
  using Store = typename decltype(s.keystore)::value_type;
  s.keystore = ReadStoreKeys<Store>(p, std::string(prefix) + "keystore.");
  s.truststore = ReadStoreKeys<Store>(p, std::string(prefix) + "truststore.");
}

// A record's login (`username`, `password`) under `prefix` ("rabbitmq.", "" ...) followed by
// "username" and "password": each written only when not empty.
template <class R>
void WriteLogin(model::Properties& p, const R& r, std::string_view prefix) {
  SetNotEmpty(p, std::string(prefix) + "username", r.username);
  SetNotEmpty(p, std::string(prefix) + "password", r.password);
}
template <class R>
void ReadLogin(R& r, const model::Properties& p, std::string_view prefix) {
  r.username = p.Get(std::string(prefix) + "username");
  r.password = p.Get(std::string(prefix) + "password");
}

// The mapper of a kind whose management record and typed model share the kind's own fields
// (`Fields`): `write(properties, record)` writes the kind's keys of a management record,
// `read(fields, properties)` reads them back into either, and `finish(model, properties)`, when
// given, completes a typed model.
template <class DTO, class Model, class Fields>
class FieldsMapper {
 public:
  using Write = void (*)(model::Properties&, const DTO&);
  using Read = void (*)(Fields&, const model::Properties&);
  using Finish = void (*)(Model&, const model::Properties&);

  FieldsMapper(std::string_view type, Write write, Read read, Finish finish = nullptr)
      : type_(type), write_(write), read_(read), finish_(finish) {}

  model::BrokerType GetBrokerType() const { return model::BrokerType(type_); }
  void MapDTOToBroker(model::Broker& broker, const DTO& dto) const {
    MapFrame(broker, dto, type_, [&](model::Properties& p) { write_(p, dto); });
  }
  DTO MapEntityToDTO(const model::Broker& broker) const {
    return ToManagementRecord<DTO>(broker, read_);
  }
  Model MapEntityToInternal(const model::Broker& broker) const {
    Model m = ToTypedModel<Model>(broker, read_);
    if (finish_ != nullptr) finish_(m, broker.properties);
    return m;
  }

 private:
  std::string_view type_;
  Write write_;
  Read read_;
  Finish finish_;
};

// The address and login of the NATS, Redis and Tarantool records.
struct UrlLoginFields {
  std::string url;
  std::string username;
  std::string password;
};
// The address under "url", the login under `prefix` ("nats.", "" or "tarantool.").
void ReadLoginFields(UrlLoginFields& f, const model::Properties& p, std::string_view prefix);

// The mapper of a kind whose settings are an address and a login: the address under "url"
// (written as `store_url` gives it, when set), the login under the kind's prefix.
template <class DTO, class Model>
class UrlLoginMapper {
 public:
  UrlLoginMapper(std::string_view type, std::string_view login_prefix,
                 std::string (*store_url)(std::string) = nullptr)
      : type_(type), prefix_(login_prefix), store_url_(store_url) {}

  model::BrokerType GetBrokerType() const { return model::BrokerType(type_); }
  void MapDTOToBroker(model::Broker& broker, const DTO& dto) const {
    MapFrame(broker, dto, type_, [&](model::Properties& p) {
      p.Set("url", store_url_ != nullptr ? store_url_(dto.url) : dto.url);
      WriteLogin(p, dto, prefix_);
    });
  }
  DTO MapEntityToDTO(const model::Broker& broker) const {
    return ToManagementRecord<DTO>(
        broker, [&](DTO& d, const model::Properties& p) { ReadLoginFields(d, p, prefix_); });
  }
  Model MapEntityToInternal(const model::Broker& broker) const {
    return ToTypedModel<Model>(
        broker, [&](Model& m, const model::Properties& p) { ReadLoginFields(m, p, prefix_); });
  }

 private:
  std::string_view type_;
  std::string_view prefix_;
  std::string (*store_url_)(std::string);
};

}  // namespace vorn::core::brokers
