#include "internal/core/service/params/message_params.hpp"

#include "internal/core/service/params/service.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::core::params {

std::map<std::string, std::string> MessageParamValues(
    Service* service, const std::optional<std::vector<models::Param>>& params) {
  if (service == nullptr || !params || params->empty()) return {};
  std::vector<UserParam> list;
  for (const auto& p : *params) {
    if (!p.key) continue;
    UserParam up{*p.key, ""};
    if (p.value) {
      auto text = json::Encode(*p.value);
      if (!text) continue;
      up.value = *text;
    }
    list.push_back(std::move(up));
  }
  return service->HandleParams(CallContext(), list);
}

}  // namespace vorn::core::params
