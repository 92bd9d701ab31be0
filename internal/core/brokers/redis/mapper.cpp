#include "internal/core/brokers/redis/mapper.hpp"

namespace vorn::redis {
namespace {

using core::model::Broker;
using core::model::Properties;

constexpr std::string_view kLoginPrefix = "";

std::string StripRedisScheme(std::string url) {
  for (std::string_view scheme : {"rediss://", "redis://"}) {
    if (url.compare(0, scheme.size(), scheme) == 0) url.erase(0, scheme.size());
  }
  return url;
}

}  // namespace

void RedisMapper::MapDTOToBroker(Broker& broker, const RedisBrokerDTO& dto) const {
  core::brokers::MapFrame(broker, dto, kType, [&](Properties& p) {
    p.Set("url", StripRedisScheme(dto.url));
    core::brokers::WriteLoginFields(p, dto, kLoginPrefix);
  });
}

RedisBrokerDTO RedisMapper::MapEntityToDTO(const Broker& broker) const {
  RedisBrokerDTO dto;
  core::brokers::FillDTOBase(dto, broker);
  core::brokers::ReadLoginFields(dto, broker.properties, kLoginPrefix);
  return dto;
}

RedisBroker RedisMapper::MapEntityToInternal(const Broker& broker) const {
  RedisBroker m;
  core::brokers::FillBase(m, broker);
  core::brokers::ReadLoginFields(m, broker.properties, kLoginPrefix);
  return m;
}

}  // namespace vorn::redis
