/*
 * Lists the JSON members of the Artemis broker record and its nested security settings. One list
 * of own fields serves both the DTO and the stored broker, so the two keep the same member names.
 */
#include "internal/core/brokers/artemis/json.hpp"

#include "internal/core/brokers/record_json.hpp"

namespace vorn::artemis {
namespace {

using core::brokers::Omit;

template <class V, class R>
void ArtemisSecurityFields(V& f, R& r) {
  f("protocol", "string", r.protocol, Omit::kEmpty);
  core::brokers::StorePairFields(f, r, "model.CertsProperties");
}

template <class V, class R>
void ArtemisOwnFields(V& f, R& r) {
  f("url", "string", r.url);
  f("managementAddress", "string", r.management_address, Omit::kEmpty);
  core::brokers::LoginFields(f, r);
  f("securityProperties", "model.SecurityProperties", r.security_properties, Omit::kEmpty);
}

}  // namespace

// Keystore and truststore are the same type, so both follow this one list and its rule for empty
// members.
VORN_RECORD_JSON(CertsProperties, core::brokers::StoreFileFields<Omit::kEmpty>)
VORN_RECORD_JSON(SecurityProperties, ArtemisSecurityFields)
VORN_KIND_RECORDS_JSON(ArtemisBrokerDTO, ArtemisBroker, ArtemisOwnFields)

}  // namespace vorn::artemis
