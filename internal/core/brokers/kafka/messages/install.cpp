#include "internal/core/brokers/kafka/messages/install.hpp"

#include "internal/core/brokers/kafka/adapter.hpp"
#include "internal/core/brokers/kafka/messages/handler.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/core/utils/dispatch_notification.hpp"

namespace vorn::kafka::messages {
namespace {

class CurrentUser : public core::utils::NotificationUserGetter {
 public:
  explicit CurrentUser(std::function<Result<core::model::UserEntity>()> get)
      : get_(std::move(get)) {}
  Result<core::model::UserEntity> GetUser() override {
    if (!get_) return Fail("user not found");
    return get_();
  }

 private:
  std::function<Result<core::model::UserEntity>()> get_;
};

}  // namespace

Result<std::shared_ptr<MessagesHandler>> InstallMessages(
    http::App& app, api::ServedOperations* served, const std::shared_ptr<AdapterService>& adapter,
    MessageRouteServices services, log::Logger& logger) {
  if (!adapter) return Fail("the Kafka adapter of this build is not registered");
  auto service = std::make_shared<const MessageService>(adapter->GetBrokerService(), &logger);
  Workspace ws{services.params, services.notifications,
               std::make_shared<CurrentUser>(std::move(services.current_user)), services.audit};
  auto handler = std::make_shared<MessagesHandler>(service, std::move(ws),
                                                   std::move(services.service_stop), &logger);
  handler->RegisterRoutes(app, served);
  return handler;
}

}  // namespace vorn::kafka::messages
