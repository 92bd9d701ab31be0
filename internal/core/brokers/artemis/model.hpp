// The Artemis kind's typed settings: the management record, the typed model its adapter works
// with, and the store of its active brokers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/core/brokers/record_mapping.hpp"
#include "internal/core/model/broker_models.hpp"
#include "internal/core/service/brokers/broker_storage.hpp"

namespace vorn::artemis {

inline constexpr std::string_view kType = "ARTEMIS";

struct CertsProperties : core::brokers::StoreFile {};

struct SecurityProperties {
  std::string protocol;
  std::optional<CertsProperties> keystore;
  std::optional<CertsProperties> truststore;
};

struct ArtemisFields {
  std::string url;
  std::string management_address;
  std::string username;
  std::string password;
  std::optional<SecurityProperties> security_properties;
};

VORN_KIND_RECORDS(ArtemisBroker, ArtemisBrokerDTO, ArtemisBrokerStorage, ArtemisFields,
                  "artemis broker not found: ");

}  // namespace vorn::artemis
