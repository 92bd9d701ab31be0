#include "internal/core/brokers/etcd/mapper.hpp"

#include "internal/core/brokers/record_mapping.hpp"

namespace vorn::etcd {
namespace {

using core::brokers::SetNotEmpty;
using core::model::Properties;

void WriteEtcdSecurity(Properties& p, const EtcdSecurityProperties& s) {
  p.Set("etcd.security.type", s.type);
  if (s.type == "PROVIDED") {
    SetNotEmpty(p, "etcd.certificate", s.certificate);
    SetNotEmpty(p, "etcd.keyCertificate", s.key_certificate);
    SetNotEmpty(p, "etcd.certificateAuthority", s.certificate_authority);
  } else if (s.type == "LOCAL_STORAGE") {
    core::brokers::WriteStorePair(p, "etcd.", s);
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
    core::brokers::ReadStorePair(s, p, "etcd.");
  }
  return s;
}

void ReadEtcdFields(EtcdFields& f, const Properties& p) {
  f.host = p.Get("etcd.host");
  core::brokers::ReadLogin(f, p, "etcd.");
  f.timeout = p.Get("etcd.timeout");
  f.security_properties = BuildEtcdSecurity(p);
}

void WriteEtcdKeys(Properties& p, const EtcdBrokerDTO& dto) {
  p.Set("etcd.host", dto.host);
  core::brokers::WriteLogin(p, dto, "etcd.");
  SetNotEmpty(p, "etcd.timeout", dto.timeout);
  if (dto.security_properties) WriteEtcdSecurity(p, *dto.security_properties);
}

}  // namespace

EtcdMapper::EtcdMapper() : FieldsMapper(kType, WriteEtcdKeys, ReadEtcdFields) {}

}  // namespace vorn::etcd
