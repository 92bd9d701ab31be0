// The field lists shared by the broker records of every kind, and the macros that define a
// record's JSON reading and writing from its list (json_record.hpp). Included by the kinds' JSON
// files only.
#pragma once

#include "internal/platform/json/json_record.hpp"

namespace vorn::core::brokers {

using json::Omit;
using json::ReadRecord;
using json::WriteRecord;

// The common part of the management records and of the typed models.

template <class V, class R>
void DTOBaseFields(V& f, R& r) {
  f("id", "int64", r.id, Omit::kEmpty);
  f("name", "string", r.name);
  f("type", "model.BrokerType", r.type);
  f("enabled", "bool", r.enabled, Omit::kEmpty);
  f("verified", "bool", r.verified, Omit::kEmpty);
  f("lastError", "string", r.last_error, Omit::kEmpty);
  f("warnings", "map[string][]string", r.warnings, Omit::kEmpty);
}

template <class V, class R>
void BaseBrokerFields(V& f, R& r) {
  f("id", "int64", r.id);
  f("name", "string", r.name);
  f("type", "model.BrokerType", r.type);
  f("enabled", "bool", r.enabled);
  f("verified", "bool", r.verified);
  f("warnings", "map[string][]string", r.warnings, Omit::kEmpty);
}

// The login of a connection, both members left out when empty.
template <class V, class R>
void LoginFields(V& f, R& r) {
  f("username", "string", r.username, Omit::kEmpty);
  f("password", "string", r.password, Omit::kEmpty);
}

// The field list of a key or trust store record: its location and password, both written as
// `omit` has it.
template <Omit omit, class V, class R>
void StoreFileFields(V& f, R& r) {
  f("location", "string", r.location, omit);
  f("password", "string", r.password, omit);
}

// A security setting's key and trust stores, each a record of `type` left out when absent.
template <class V, class R>
void StorePairFields(V& f, R& r, std::string_view type) {
  f("keystore", type, r.keystore, Omit::kEmpty);
  f("truststore", type, r.truststore, Omit::kEmpty);
}

// The address and login of the NATS, Redis and Tarantool records.
template <class V, class R>
void UrlLoginOwnFields(V& f, R& r) {
  f("url", "string", r.url);
  LoginFields(f, r);
}

}  // namespace vorn::core::brokers

// A record's reading and writing from its field list (used inside the record's namespace).
#define VORN_RECORD_JSON(Type, Fields)                                                             \
  Status FromJson(const json::Value& v, Type& out, json::DecodeContext& ctx) {                     \
    return ::vorn::core::brokers::ReadRecord(v, out, ctx, #Type,                                   \
                                             [](auto& f, Type& r) { Fields(f, r); });              \
  }                                                                                                \
  Status ToJson(json::Writer& w, const Type& v) {                                                  \
    return ::vorn::core::brokers::WriteRecord(w, v, [](auto& f, const Type& r) { Fields(f, r); }); \
  }

// A management record (Base: DTOBaseFields) or typed model (Base: BaseBrokerFields): the common
// part, then the kind's own fields.
#define VORN_BROKER_RECORD_JSON(Type, Base, Own)                                        \
  Status FromJson(const json::Value& v, Type& out, json::DecodeContext& ctx) {          \
    return ::vorn::core::brokers::ReadRecord(v, out, ctx, #Type, [](auto& f, Type& r) { \
      ::vorn::core::brokers::Base(f, r);                                                \
      Own(f, r);                                                                        \
    });                                                                                 \
  }                                                                                     \
  Status ToJson(json::Writer& w, const Type& v) {                                       \
    return ::vorn::core::brokers::WriteRecord(w, v, [](auto& f, const Type& r) {        \
      ::vorn::core::brokers::Base(f, r);                                                \
      Own(f, r);                                                                        \
    });                                                                                 \
  }

// A kind's management record `DTO` and typed model `Broker`: each its common part, then the
// kind's own fields `Own`.
#define VORN_KIND_RECORDS_JSON(DTO, Broker, Own)   \
  VORN_BROKER_RECORD_JSON(DTO, DTOBaseFields, Own) \
  VORN_BROKER_RECORD_JSON(Broker, BaseBrokerFields, Own)
