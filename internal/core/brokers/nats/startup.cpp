// The NATS area at start-up: the registered adapter gets the workspace services and its handler
// fills the slot.
#include "internal/core/brokers/kind_area.hpp"
#include "internal/core/brokers/nats/area.hpp"
#include "internal/core/brokers/nats/kind.hpp"
#include "internal/core/service/actions/service.hpp"
#include "internal/core/service/notification/service.hpp"

namespace vorn::nats {
namespace {

class Area final : public core::brokers::KindArea {
 public:
  Status RegisterRoutes(const core::brokers::AreaContext& c) override {
    if (auto st = InstallArea(*c.composite, *c.adapters,
                              {c.favorites, c.params, c.notifications, c.current_user, c.audit},
                              *c.logger);
        !st) {
      return FailWrap("nats area", st.error());
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<core::brokers::KindArea> NewArea() { return std::make_unique<Area>(); }

}  // namespace vorn::nats
