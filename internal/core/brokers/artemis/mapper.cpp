#include "internal/core/brokers/artemis/mapper.hpp"

#include "internal/core/brokers/record_mapping.hpp"

namespace vorn::artemis {
namespace {

using core::brokers::ReadStoreKeys;
using core::brokers::SetNotEmpty;
using core::brokers::WriteStoreKeys;
using core::model::Properties;

std::optional<SecurityProperties> BuildArtemisSecurity(const Properties& p) {
  std::string protocol = p.Get("security.protocol");
  if (protocol.empty()) return std::nullopt;
  SecurityProperties s;
  s.protocol = protocol;
  s.keystore = ReadStoreKeys<CertsProperties>(p, "ssl.keystore.");
  s.truststore = ReadStoreKeys<CertsProperties>(p, "ssl.truststore.");
  return s;
}

void ReadArtemisFields(ArtemisFields& f, const Properties& p) {
  f.url = p.Get("url");
  f.management_address = p.Get("artemis.management.address");
  f.username = p.Get("artemis.username");
  f.password = p.Get("artemis.password");
  f.security_properties = BuildArtemisSecurity(p);
}

void WriteArtemisKeys(Properties& p, const ArtemisBrokerDTO& dto) {
  p.Set("url", dto.url);
  SetNotEmpty(p, "artemis.management.address", dto.management_address);
  SetNotEmpty(p, "artemis.username", dto.username);
  SetNotEmpty(p, "artemis.password", dto.password);
  if (const auto& s = dto.security_properties) {
    SetNotEmpty(p, "security.protocol", s->protocol);
    // The store keys are written whatever the protocol; they read back only with one.
    WriteStoreKeys(p, "ssl.keystore.", s->keystore);
    WriteStoreKeys(p, "ssl.truststore.", s->truststore);
  }
}

}  // namespace

ArtemisMapper::ArtemisMapper() : FieldsMapper(kType, WriteArtemisKeys, ReadArtemisFields) {}

}  // namespace vorn::artemis
