#include "internal/core/brokers/redis/mapper.hpp"

namespace vorn::redis {

std::string StripRedisScheme(std::string url) {
  for (std::string_view scheme : {"rediss://", "redis://"}) {
    if (url.compare(0, scheme.size(), scheme) == 0) url.erase(0, scheme.size());
  }
  return url;
}

}  // namespace vorn::redis
