#include "internal/core/brokers/broker_json.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "internal/core/brokers/kind.hpp"

namespace vorn::core::brokers {
namespace {

Result<std::unique_ptr<model::BrokerDTOInterface>> DecodeKind(std::string_view data,
                                                              const json::Value& v,
                                                              const KindDescriptor& kind) {
  auto dto = kind.new_dto();
  json::DecodeContext ctx(data);
  Status st = kind.read_dto(v, *dto, ctx);
  if (st) st = ctx.Finish();
  if (!st) return FailWrap(fmt::format("failed to unmarshal {} broker", kind.type), st.error());
  return std::unique_ptr<model::BrokerDTOInterface>(std::move(dto));
}

// The member "type" alone, as a record with that one field reads it.
Result<std::string> ReadBrokerType(std::string_view data, const json::Value& v) {
  constexpr std::string_view kProbe = "struct { Type model.BrokerType \"json:\\\"type\\\"\" }";
  std::string type;
  if (v.is_null()) return type;
  auto mismatch = [&](const json::Value& bad, std::string_view field) -> Error {
    json::DecodeContext ctx(data, field.empty() ? kProbe : "model.BrokerType");
    if (field.empty()) {
      ctx.Mismatch(bad);
    } else {
      std::string ignored;
      (void)ctx.Field("", field, "model.BrokerType", bad, ignored);
    }
    return Error::Wrap("failed to unmarshal broker type", ctx.Finish().error());
  };
  if (!v.is_object()) return Fail(mismatch(v, ""));
  std::optional<Error> first;
  for (const json::Member& m : v.object()) {
    if (!json::EqualFold(m.key, "type")) continue;
    if (m.value.is_string()) {
      type = m.value.text();
    } else if (!m.value.is_null() && !first) {
      first = mismatch(m.value, "type");
    }
  }
  if (first) return Fail(*first);
  return type;
}

}  // namespace

Result<std::unique_ptr<model::BrokerDTOInterface>> UnmarshalBrokerDTO(std::string_view data) {
  VORN_ASSIGN_OR_RETURN(json::Value v, json::Parse(data));
  VORN_ASSIGN_OR_RETURN(std::string type, ReadBrokerType(data, v));
  if (const KindDescriptor* kind = FindKind(type)) {
    return DecodeKind(data, v, *kind);
  }
  return Failf("unknown broker type: {}", type);
}

Status BrokerDTOWrapper::UnmarshalJSON(std::string_view data) {
  VORN_ASSIGN_OR_RETURN(auto dto, UnmarshalBrokerDTO(data));
  broker = std::move(dto);
  return {};
}

namespace {

Status WriteDTO(json::Writer& w, const model::BrokerDTOInterface& dto) {
  if (const KindDescriptor* kind = FindKindOf(dto)) {
    return kind->write_dto(w, dto);
  }
  return Failf("unsupported broker type: {}", DynamicTypeName(dto));
}

}  // namespace

Status ToJson(json::Writer& w, const BrokerDTOWrapper& v) {
  if (!v.broker) {
    w.Null();
    return {};
  }
  return WriteDTO(w, *v.broker);
}

Result<std::string> MarshalBrokerDTO(const model::BrokerDTOInterface& dto) {
  json::Writer w;
  VORN_TRY(WriteDTO(w, dto));
  return w.Take();
}

std::string DynamicTypeName(const model::BrokerDTOInterface& dto) {
  const char* mangled = typeid(dto).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  std::free(demangled);
  // "vorn::kafka::KafkaBrokerDTO" is written as a pointer of the kafka package.
  size_t last = name.rfind("::");
  if (last == std::string::npos) return "*" + name;
  size_t package = name.rfind("::", last - 1);
  package = package == std::string::npos || last == 0 ? 0 : package + 2;
  return "*" + name.substr(package, last - package) + "." + name.substr(last + 2);
}

}  // namespace vorn::core::brokers
