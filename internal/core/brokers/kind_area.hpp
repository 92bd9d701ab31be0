// A broker kind's area as start-up builds it: what the kind wires beside its adapter and probe
// (context initializers, services over its adapter, strict slots, hand-written routes, STOMP
// destinations, background work ended at shutdown). The kind's descriptor gives a new one
// (`KindDescriptor::new_area`); start-up calls each step of every kind's area in the order of the
// kinds list, at its own place in start-up, and stops them in the reverse order.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "internal/core/brokers/area_fwd.hpp"
#include "internal/core/model/entities.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::common {
class VornContextInitializer;
}
namespace vorn::config {
class Store;
}

namespace vorn::core::brokers {

class StatisticService;

// What start-up has built for the areas, filled as it goes: each group is set before the step
// that first reads it.
struct AreaContext {
  // From the start.
  const config::Store* cfg = nullptr;
  log::Logger* logger = nullptr;
  std::stop_token service_ctx;  // ends at shutdown
  common::VornStrictHandler* composite = nullptr;
  // The account (OnAccount on).
  std::shared_ptr<service::UserProvider> users;
  std::shared_ptr<notification::UserService> notification_users;
  std::function<Result<model::UserEntity>()> current_user;
  std::shared_ptr<favorite::Service> favorites;
  std::shared_ptr<params::Service> params;
  std::shared_ptr<service::Auditor> audit;
  std::shared_ptr<notification::Service> notifications;
  // The broker registry (OnBrokers on).
  const AdapterRegistry* adapters = nullptr;
  StatisticService* statistics = nullptr;
  // The HTTP frame (RegisterRoutes on).
  http::App* app = nullptr;
  api::ServedOperations* served = nullptr;
};

// What a kind keeps on the STOMP server: shut down when the server stops, destroyed before it.
class KindStomp {
 public:
  virtual ~KindStomp() = default;
  virtual void Shutdown() = 0;
};

// The steps of a kind's area; each does nothing unless the kind has something to do there.
class KindArea {
 public:
  virtual ~KindArea() = default;
  // The kind's context initializer, run after the core's with the others of the kinds' order; null
  // for none.
  virtual std::shared_ptr<common::VornContextInitializer> NewInitializer(const AreaContext&) {
    return nullptr;
  }
  // The account's services are built.
  virtual Status OnAccount(const AreaContext&) { return {}; }
  // The broker registry is built: the services over the kind's adapter and their slots.
  virtual Status OnBrokers(const AreaContext&) { return {}; }
  // The kind's routes and the slots of its handlers.
  virtual Status RegisterRoutes(const AreaContext&) { return {}; }
  // The kind's STOMP destinations, added before the notifications'; null for none.
  virtual Result<std::unique_ptr<KindStomp>> InstallStomp(websocket::Server&, const AreaContext&) {
    return std::unique_ptr<KindStomp>();
  }
  // Shutdown, before the HTTP server stops: the kind's background work ends.
  virtual void Stop() {}
};

// The area of a kind that wires nothing but its routes and its handlers' slots: RegisterRoutes is
// `install(context)`, a failure's text prefixed with `what`.
class RoutesArea final : public KindArea {
 public:
  using Install = Status (*)(const AreaContext& c);
  RoutesArea(std::string_view what, Install install) : what_(what), install_(install) {}

  Status RegisterRoutes(const AreaContext& c) override {
    if (auto st = install_(c); !st) return FailWrap(what_, st.error());
    return {};
  }

 private:
  std::string_view what_;
  Install install_;
};

}  // namespace vorn::core::brokers
