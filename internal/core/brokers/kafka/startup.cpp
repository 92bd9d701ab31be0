// The Kafka area at start-up: the ecosystem services over the adapter's store and their slots,
// the topic, consumer-group and message routes, the live tail on the STOMP server, and the end of
// the repeated sends at shutdown.
#include <string>

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/kafka/area.hpp"
#include "internal/core/brokers/kafka/ecosystem.hpp"
#include "internal/core/brokers/kafka/groups/install.hpp"
#include "internal/core/brokers/kafka/kind.hpp"
#include "internal/core/brokers/kafka/messages/handler.hpp"
#include "internal/core/brokers/kafka/messages/install.hpp"
#include "internal/core/brokers/kafka/messages/live.hpp"
#include "internal/core/brokers/kind_area.hpp"
#include "internal/core/service/brokers/statistics.hpp"
#include "internal/core/service/favorite/service.hpp"
#include "internal/core/service/notification/service.hpp"

namespace vorn::kafka {
namespace {

class LiveTail final : public core::brokers::KindStomp {
 public:
  explicit LiveTail(std::unique_ptr<messages::LiveTailHandler> handler)
      : handler_(std::move(handler)) {}
  void Shutdown() override { handler_->Shutdown(); }

 private:
  std::unique_ptr<messages::LiveTailHandler> handler_;
};

class Area final : public core::brokers::KindArea {
 public:
  Status OnBrokers(const core::brokers::AreaContext& c) override {
    adapter_ = FindAdapter(*c.adapters);
    ecosystem_ = BuildEcosystem(AdapterStore(adapter_), *c.logger);
    ecosystem_.FillSlots(*c.composite);
    FillSlots(adapter_, *c.composite, *c.logger);
    return {};
  }

  Status RegisterRoutes(const core::brokers::AreaContext& c) override {
    auto topics = InstallArea(*c.app, c.served, *c.composite, adapter_, ecosystem_,
                              {[favorites = c.favorites](const CallContext& ctx) {
                                 return favorites->GetFavorites(ctx, std::string("KAFKA"),
                                                                std::string("TOPIC"));
                               },
                               [stats = c.statistics] { return stats->Cache().GetAll(); }},
                              *c.logger);
    if (!topics) return FailWrap("kafka area", topics.error());
    topics_ = std::move(*topics);
    if (auto st = groups::InstallConsumerGroups(*c.composite, adapter_, *c.logger); !st) {
      return FailWrap("kafka consumer groups", st.error());
    }
    auto handler = messages::InstallMessages(*c.composite, adapter_,
                                             {ecosystem_.schema_registry, c.params, c.notifications,
                                              c.current_user, c.audit, c.service_ctx},
                                             *c.logger);
    if (!handler) return FailWrap("kafka messages", handler.error());
    messages_ = std::move(*handler);
    return {};
  }

  Result<std::unique_ptr<core::brokers::KindStomp>> InstallStomp(
      websocket::Server& server, const core::brokers::AreaContext& c) override {
    auto live_tail = messages::InstallLiveTail(server, adapter_, c.service_ctx);
    if (!live_tail) return FailWrap("kafka live tail", live_tail.error());
    return std::unique_ptr<core::brokers::KindStomp>(
        std::make_unique<LiveTail>(std::move(*live_tail)));
  }

  void Stop() override {
    if (messages_) messages_->Shutdown();
  }

 private:
  std::shared_ptr<AdapterService> adapter_;
  Ecosystem ecosystem_;
  AreaRoutes topics_;
  std::shared_ptr<messages::MessagesHandler> messages_;
};

}  // namespace

std::unique_ptr<core::brokers::KindArea> NewArea() { return std::make_unique<Area>(); }

}  // namespace vorn::kafka
