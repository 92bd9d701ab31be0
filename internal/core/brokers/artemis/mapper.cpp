#include "internal/core/brokers/artemis/mapper.hpp"

#include "internal/core/brokers/record_mapping.hpp"

namespace vorn::artemis {
namespace {

using core::brokers::FillBase;
using core::brokers::FillDTOBase;
using core::brokers::MapFrame;
using core::brokers::SetNotEmpty;
using core::model::Broker;
using core::model::Properties;

std::optional<SecurityProperties> BuildArtemisSecurity(const Properties& p) {
  std::string protocol = p.Get("security.protocol");
  if (protocol.empty()) return std::nullopt;
  SecurityProperties s;
  s.protocol = protocol;
  if (std::string loc = p.Get("ssl.keystore.location"); !loc.empty()) {
    s.keystore = CertsProperties{loc, p.Get("ssl.keystore.password")};
  }
  if (std::string loc = p.Get("ssl.truststore.location"); !loc.empty()) {
    s.truststore = CertsProperties{loc, p.Get("ssl.truststore.password")};
  }
  return s;
}

void ReadArtemisFields(ArtemisFields& f, const Properties& p) {
  f.url = p.Get("url");
  f.management_address = p.Get("artemis.management.address");
  f.username = p.Get("artemis.username");
  f.password = p.Get("artemis.password");
  f.security_properties = BuildArtemisSecurity(p);
}

}  // namespace

void ArtemisMapper::MapDTOToBroker(Broker& broker, const ArtemisBrokerDTO& dto) const {
  MapFrame(broker, dto, kType, [&](Properties& p) {
    p.Set("url", dto.url);
    SetNotEmpty(p, "artemis.management.address", dto.management_address);
    SetNotEmpty(p, "artemis.username", dto.username);
    SetNotEmpty(p, "artemis.password", dto.password);
    if (const auto& s = dto.security_properties) {
      SetNotEmpty(p, "security.protocol", s->protocol);
      // The store keys are written whatever the protocol; they read back only with one.
      if (s->keystore) {
        p.Set("ssl.keystore.location", s->keystore->location);
        p.Set("ssl.keystore.password", s->keystore->password);
      }
      if (s->truststore) {
        p.Set("ssl.truststore.location", s->truststore->location);
        p.Set("ssl.truststore.password", s->truststore->password);
      }
    }
  });
}

ArtemisBrokerDTO ArtemisMapper::MapEntityToDTO(const Broker& broker) const {
  ArtemisBrokerDTO dto;
  FillDTOBase(dto, broker);
  ReadArtemisFields(dto, broker.properties);
  return dto;
}

ArtemisBroker ArtemisMapper::MapEntityToInternal(const Broker& broker) const {
  ArtemisBroker m;
  FillBase(m, broker);
  ReadArtemisFields(m, broker.properties);
  return m;
}

}  // namespace vorn::artemis
