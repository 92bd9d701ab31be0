// The Redis area at start-up: its context initializer (which builds the area and fills its
// slots), the workspace services it takes once they are built, and its end at shutdown.
#include "internal/core/brokers/kind_area.hpp"
#include "internal/core/brokers/redis/initializer.hpp"
#include "internal/core/brokers/redis/kind.hpp"
#include "internal/platform/config/config.hpp"

namespace vorn::redis {
namespace {

class Area final : public core::brokers::KindArea {
 public:
  std::shared_ptr<common::VornContextInitializer> NewInitializer(
      const core::brokers::AreaContext& c) override {
    init_ = std::make_shared<RedisInitializer>(
        [cfg = c.cfg] { return cfg->GetBool("redis.clientCacheEnabled"); });
    return init_;
  }
  Status OnAccount(const core::brokers::AreaContext& c) override {
    init_->SetUserService(c.notification_users);
    return {};
  }
  Status OnBrokers(const core::brokers::AreaContext& c) override {
    init_->SetFavoriteService(c.favorites);
    init_->SetParamsService(c.params);
    init_->SetActionsService(c.audit);
    return {};
  }
  void Stop() override { init_->Shutdown(); }

 private:
  std::shared_ptr<RedisInitializer> init_;
};

}  // namespace

std::unique_ptr<core::brokers::KindArea> NewArea() { return std::make_unique<Area>(); }

}  // namespace vorn::redis
