#include "internal/core/brokers/rabbitmq/handler/area.hpp"

#include "internal/common/composite.gen.hpp"
#include "internal/core/brokers/rabbitmq/handler/handlers.hpp"
#include "internal/core/brokers/rabbitmq/service/adapter.hpp"
#include "internal/core/service/favorite/service.hpp"
#include "internal/core/utils/dispatch_notification.hpp"

namespace vorn::rabbitmq {
namespace {

class FavoriteServiceProvider final : public FavoriteProvider {
 public:
  explicit FavoriteServiceProvider(std::shared_ptr<core::favorite::Service> s) : s_(std::move(s)) {}
  Status DeleteResource(const CallContext& ctx, std::string_view resource_name,
                        std::string_view broker_name, std::string_view broker_kind,
                        std::string_view type) override {
    return s_->DeleteResource(ctx, resource_name, broker_name, broker_kind, type);
  }
  Result<std::vector<models::Favorite>> GetFavorites(
      const CallContext& ctx, const std::optional<std::string>& broker_kind,
      const std::optional<std::string>& type) override {
    return s_->GetFavorites(ctx, broker_kind, type);
  }

 private:
  std::shared_ptr<core::favorite::Service> s_;
};

}  // namespace

void RegisterArea(http::App& app, api::ServedOperations* served,
                  common::VornStrictHandler& composite,
                  const core::brokers::AdapterRegistry& adapters,
                  std::shared_ptr<core::favorite::Service> favorites, MessageWorkspace workspace,
                  StreamDefaults stream_defaults) {
  auto adapter = core::brokers::RegisteredAdapter<AdapterService>(adapters, kType, "RabbitMQ");
  if (!adapter) return;
  const std::shared_ptr<AdapterService>& rabbit = *adapter;
  std::shared_ptr<FavoriteProvider> provider;
  if (favorites) provider = std::make_shared<FavoriteServiceProvider>(std::move(favorites));
  Services services = Services::Build(rabbit->GetBrokerService(), provider);
  services.messages = rabbit->GetMessageService();
  services.messages->SetStreamDefaults(std::move(stream_defaults));
  services.workspace = std::move(workspace);
  composite.rabbit_handler = std::make_shared<Handler>(services);
  RegisterRoutes(app, served, services);
}

}  // namespace vorn::rabbitmq
