// The etcd area at start-up: its context initializer (which builds the area and fills its slots)
// and the user service its notifications take.
#include "internal/core/brokers/etcd/initializer.hpp"
#include "internal/core/brokers/etcd/kind.hpp"
#include "internal/core/brokers/kind_area.hpp"

namespace vorn::etcd {
namespace {

class Area final : public core::brokers::KindArea {
 public:
  std::shared_ptr<common::VornContextInitializer> NewInitializer(
      const core::brokers::AreaContext&) override {
    init_ = std::make_shared<EtcdInitializer>();
    return init_;
  }
  Status OnAccount(const core::brokers::AreaContext& c) override {
    init_->SetUserService(c.notification_users);
    return {};
  }

 private:
  std::shared_ptr<EtcdInitializer> init_;
};

}  // namespace

std::unique_ptr<core::brokers::KindArea> NewArea() { return std::make_unique<Area>(); }

}  // namespace vorn::etcd
