#include "internal/core/brokers/artemis/json.hpp"

#include "internal/core/brokers/record_json.hpp"

namespace vorn::artemis {
namespace {

using core::brokers::Omit;

template <class V, class R>
void CertsFields(V& f, R& r) {
  f("location", "string", r.location, Omit::kEmpty);
  f("password", "string", r.password, Omit::kEmpty);
}

template <class V, class R>
void ArtemisSecurityFields(V& f, R& r) {
  f("protocol", "string", r.protocol, Omit::kEmpty);
  f("keystore", "model.CertsProperties", r.keystore, Omit::kEmpty);
  f("truststore", "model.CertsProperties", r.truststore, Omit::kEmpty);
}

template <class V, class R>
void ArtemisOwnFields(V& f, R& r) {
  f("url", "string", r.url);
  f("managementAddress", "string", r.management_address, Omit::kEmpty);
  core::brokers::LoginFields(f, r);
  f("securityProperties", "model.SecurityProperties", r.security_properties, Omit::kEmpty);
}

}  // namespace

VORN_RECORD_JSON(CertsProperties, CertsFields)
VORN_RECORD_JSON(SecurityProperties, ArtemisSecurityFields)
VORN_BROKER_RECORD_JSON(ArtemisBrokerDTO, DTOBaseFields, ArtemisOwnFields)
VORN_BROKER_RECORD_JSON(ArtemisBroker, BaseBrokerFields, ArtemisOwnFields)

}  // namespace vorn::artemis
