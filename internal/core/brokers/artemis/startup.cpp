// The Artemis area at start-up: the registered adapter's message service gets its notifications
// and the handler fills the slot.
#include "internal/core/brokers/artemis/handler/routes.hpp"
#include "internal/core/brokers/artemis/kind.hpp"
#include "internal/core/brokers/kind_area.hpp"
#include "internal/core/service/notification/service.hpp"

namespace vorn::artemis {
namespace {

class Area final : public core::brokers::KindArea {
 public:
  Status RegisterRoutes(const core::brokers::AreaContext& c) override {
    if (auto st = InstallArea(*c.composite, *c.adapters,
                              {c.favorites, c.params, c.notifications, c.users}, *c.logger);
        !st) {
      return FailWrap("artemis area", st.error());
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<core::brokers::KindArea> NewArea() { return std::make_unique<Area>(); }

}  // namespace vorn::artemis
