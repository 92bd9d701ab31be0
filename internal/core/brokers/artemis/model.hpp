// The Artemis kind's typed settings: the management record, the typed model its adapter works
// with, and the store of its active brokers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/core/model/broker_models.hpp"
#include "internal/core/service/brokers/broker_storage.hpp"

namespace vorn::artemis {

inline constexpr std::string_view kType = "ARTEMIS";

struct CertsProperties {
  std::string location;
  std::string password;
};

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

struct ArtemisBroker : core::model::BaseBroker, ArtemisFields {};
struct ArtemisBrokerDTO : core::model::BrokerDTOBase, ArtemisFields {};

struct ArtemisStoreText {
  static constexpr std::string_view kNotFound = "artemis broker not found: ";
};
using ArtemisBrokerStorage = core::brokers::KindBrokerStorage<ArtemisBroker, ArtemisStoreText>;

}  // namespace vorn::artemis
