// The Redis kind's mapper between its management record, the stored broker and the typed
// model. Property keys: the address under "url", the login under "username" and "password".
#pragma once

#include <string>

#include "internal/core/brokers/record_mapping.hpp"
#include "internal/core/brokers/redis/model.hpp"

namespace vorn::redis {

// The address is stored without a leading "rediss://" and then without a leading "redis://".
std::string StripRedisScheme(std::string url);

class RedisMapper : public core::brokers::UrlLoginMapper<RedisBrokerDTO, RedisBroker> {
 public:
  RedisMapper() : UrlLoginMapper(kType, "", StripRedisScheme) {}
};

}  // namespace vorn::redis
