// The parameter service: the current user's stored parameters, their generation and the
// placeholders that the generated values fill.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/model/entities.hpp"
#include "internal/core/service/providers.hpp"
#include "internal/core/service/params/generators.hpp"
#include "internal/core/service/params/rest_value.hpp"
#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::log {
class Logger;
}
namespace vorn::core::repository {
class UserParametersRepository;
}

namespace vorn::core::params {

// One parameter: its key and its value definition as raw JSON (empty when it has none).
struct UserParam {
  std::string key;
  std::string value;
  friend bool operator==(const UserParam& a, const UserParam& b) {
    return a.key == b.key && a.value == b.value;
  }
};

// The most a text filled from parameters may hold: no message or request body the backend takes
// is larger (its HTTP body limit).
inline constexpr size_t kMaxFilledText = size_t{64} << 20;

// "duplicate parameter key", wrapped with the later key by a refused save.
inline const Error kErrDuplicateParamKey = Error::Sentinel("duplicate parameter key");

// The stored list form: a JSON array of {"key", "value"} objects, "value" left out when empty.
// An empty text or "[]" is the empty list; anything else that is not such an array fails.
Result<std::vector<UserParam>> ParseParams(std::string_view text);
Result<std::string> MarshalParams(const std::vector<UserParam>& params);

class Service {
 public:
  Service(std::shared_ptr<repository::UserParametersRepository> repo,
          std::shared_ptr<service::UserProvider> users,
          log::Logger& logger, GeneratorEnv env = GeneratorEnv::Default());

  // The current user's stored list, empty when none is stored.
  Result<std::vector<UserParam>> GetUserParameters(const CallContext& ctx);
  Result<std::vector<UserParam>> GetGlobals(const CallContext& ctx) {
    return GetUserParameters(ctx);
  }
  // Replaces the stored list whole; refuses two keys that are equal letter case aside.
  Result<std::vector<UserParam>> SetUserParameters(const CallContext& ctx,
                                                   std::vector<UserParam> params);

  // One generated text per distinct key (the last occurrence wins); a value that fails to
  // generate gives the empty text. Never fails.
  std::map<std::string, std::string> ProcessParams(const CallContext& ctx,
                                                   const std::vector<UserParam>& params);
  // The template's parameters with the user's stored values laid over the same keys, generated.
  std::map<std::string, std::string> HandleParams(const CallContext& ctx,
                                                  const std::vector<UserParam>& template_params);
  // Fills "{{key}}" and "${key}" for every key of the map in one pass from left to right (a key
  // runs to the first "}}", or "}"): a value put in is not scanned again, so a placeholder inside
  // it stays as written. Fails with text::kErrFilledTooLarge before the text passes `max_bytes`.
  static Result<std::string> ReplaceInContent(std::string_view text,
                                              const std::map<std::string, std::string>& values,
                                              size_t max_bytes = kMaxFilledText);

  // One generated text from a value definition.
  Result<std::string> ProcessParam(const CallContext& ctx, std::string_view raw);

  void SetRestRunner(std::shared_ptr<RestParamRunner> runner);

 private:
  Result<std::string> ProcessRestParam(const CallContext& ctx, std::string_view raw);
  std::shared_ptr<RestParamRunner> Runner() const;

  std::shared_ptr<repository::UserParametersRepository> repo_;
  std::shared_ptr<service::UserProvider> users_;
  log::Logger& logger_;
  GeneratorEnv env_;
  mutable std::mutex runner_mu_;
  std::shared_ptr<RestParamRunner> runner_;
};

}  // namespace vorn::core::params
