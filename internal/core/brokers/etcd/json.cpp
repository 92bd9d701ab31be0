#include "internal/core/brokers/etcd/json.hpp"

#include "internal/core/brokers/record_json.hpp"

namespace vorn::etcd {
namespace {

using core::brokers::Omit;

template <class V, class R>
void EtcdSecurityFields(V& f, R& r) {
  f("type", "string", r.type);
  core::brokers::StorePairFields(f, r, "model.EtcdCertsProperties");
  f("certificate", "string", r.certificate, Omit::kEmpty);
  f("keyCertificate", "string", r.key_certificate, Omit::kEmpty);
  f("certificateAuthority", "string", r.certificate_authority, Omit::kEmpty);
}

template <class V, class R>
void EtcdOwnFields(V& f, R& r) {
  f("host", "string", r.host);
  core::brokers::LoginFields(f, r);
  f("timeout", "string", r.timeout, Omit::kEmpty);
  f("securityProperties", "model.EtcdSecurityProperties", r.security_properties);
}

}  // namespace

VORN_RECORD_JSON(EtcdCertsProperties, core::brokers::StoreFileFields<Omit::kNever>)
VORN_RECORD_JSON(EtcdSecurityProperties, EtcdSecurityFields)
VORN_KIND_RECORDS_JSON(EtcdBrokerDTO, EtcdBroker, EtcdOwnFields)

}  // namespace vorn::etcd
