#include "internal/core/brokers/etcd/service/broker_service.hpp"

namespace vorn::etcd {

Result<std::shared_ptr<client::Client>> BrokerService::ClientOf(
    std::string_view broker_name) const {
  VORN_ASSIGN_OR_RETURN(auto broker, storage_.GetBrokerByName(broker_name));
  return clients_->GetClient(*broker);
}

Status BrokerService::VerifyBroker(std::stop_token ctx, const EtcdBroker& broker, bool) const {
  VORN_ASSIGN_OR_RETURN(auto c, clients_->GetClient(broker));
  return c->CheckStatus(BrokerTimeout(broker), ctx);
}

}  // namespace vorn::etcd
