#include "internal/core/brokers/etcd/mapper.hpp"

#include "internal/core/brokers/record_mapping.hpp"

namespace vorn::etcd {
namespace {

using core::brokers::FillBase;
using core::brokers::FillDTOBase;
using core::brokers::MapFrame;
using core::brokers::SetNotEmpty;
using core::model::Broker;
using core::model::Properties;

void WriteEtcdSecurity(Properties& p, const EtcdSecurityProperties& s) {
  p.Set("etcd.security.type", s.type);
  if (s.type == "PROVIDED") {
    SetNotEmpty(p, "etcd.certificate", s.certificate);
    SetNotEmpty(p, "etcd.keyCertificate", s.key_certificate);
    SetNotEmpty(p, "etcd.certificateAuthority", s.certificate_authority);
  } else if (s.type == "LOCAL_STORAGE") {
    if (s.keystore) {
      p.Set("etcd.keystore.location", s.keystore->location);
      p.Set("etcd.keystore.password", s.keystore->password);
    }
    if (s.truststore) {
      p.Set("etcd.truststore.location", s.truststore->location);
      p.Set("etcd.truststore.password", s.truststore->password);
    }
  }
}

EtcdSecurityProperties BuildEtcdSecurity(const Properties& p) {
  EtcdSecurityProperties s;
  s.type = p.Get("etcd.security.type");
  if (s.type.empty()) s.type = "NONE";
  if (s.type == "PROVIDED") {
    s.certificate = p.Get("etcd.certificate");
    s.key_certificate = p.Get("etcd.keyCertificate");
    s.certificate_authority = p.Get("etcd.certificateAuthority");
  } else if (s.type == "LOCAL_STORAGE") {
    if (std::string loc = p.Get("etcd.keystore.location"); !loc.empty()) {
      s.keystore = EtcdCertsProperties{loc, p.Get("etcd.keystore.password")};
    }
    if (std::string loc = p.Get("etcd.truststore.location"); !loc.empty()) {
      s.truststore = EtcdCertsProperties{loc, p.Get("etcd.truststore.password")};
    }
  }
  return s;
}

void ReadEtcdFields(EtcdFields& f, const Properties& p) {
  f.host = p.Get("etcd.host");
  f.username = p.Get("etcd.username");
  f.password = p.Get("etcd.password");
  f.timeout = p.Get("etcd.timeout");
  f.security_properties = BuildEtcdSecurity(p);
}

}  // namespace

void EtcdMapper::MapDTOToBroker(Broker& broker, const EtcdBrokerDTO& dto) const {
  MapFrame(broker, dto, kType, [&](Properties& p) {
    p.Set("etcd.host", dto.host);
    SetNotEmpty(p, "etcd.username", dto.username);
    SetNotEmpty(p, "etcd.password", dto.password);
    SetNotEmpty(p, "etcd.timeout", dto.timeout);
    if (dto.security_properties) WriteEtcdSecurity(p, *dto.security_properties);
  });
}

EtcdBrokerDTO EtcdMapper::MapEntityToDTO(const Broker& broker) const {
  EtcdBrokerDTO dto;
  FillDTOBase(dto, broker);
  ReadEtcdFields(dto, broker.properties);
  return dto;
}

EtcdBroker EtcdMapper::MapEntityToInternal(const Broker& broker) const {
  EtcdBroker m;
  FillBase(m, broker);
  ReadEtcdFields(m, broker.properties);
  return m;
}

}  // namespace vorn::etcd
