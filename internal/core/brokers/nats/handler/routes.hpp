// The NATS operations under "/core/nats/": broker review and configuration, streams, consumers
// and messages. Answers are JSON; failures {"error": text}, 400 for missing or unreadable input
// and 500 for every service failure. The handler is the composite's NATS slot.
#pragma once

#include <memory>

#include "internal/common/nats_slots.gen.hpp"

namespace vorn::core::service {
class Auditor;
}
namespace vorn::log {
class Logger;
}

namespace vorn::nats {

class AdapterService;

class Handler final : public common::NatsStrictHandler {
 public:
  // `audit` records successful sends (may be null).
  Handler(std::shared_ptr<AdapterService> adapter, std::shared_ptr<core::service::Auditor> audit,
          log::Logger& logger)
      : a_(std::move(adapter)), audit_(std::move(audit)), lg_(logger) {}

  api::Reply<api::GetNatsBrokerReviewResponseObject> GetNatsBrokerReview(
      const api::CallContext& ctx, api::GetNatsBrokerReviewRequestObject r) override;
  api::Reply<api::GetNatsBrokerConfigResponseObject> GetNatsBrokerConfig(
      const api::CallContext& ctx, api::GetNatsBrokerConfigRequestObject r) override;
  api::Reply<api::GetNatsStreamResponseObject> GetNatsStream(
      const api::CallContext& ctx, api::GetNatsStreamRequestObject r) override;
  api::Reply<api::GetNatsStreamsResponseObject> GetNatsStreams(
      const api::CallContext& ctx, api::GetNatsStreamsRequestObject r) override;
  api::Reply<api::CreateNatsStreamResponseObject> CreateNatsStream(
      const api::CallContext& ctx, api::CreateNatsStreamRequestObject r) override;
  api::Reply<api::UpdateNatsStreamResponseObject> UpdateNatsStream(
      const api::CallContext& ctx, api::UpdateNatsStreamRequestObject r) override;
  api::Reply<api::PurgeNatsStreamResponseObject> PurgeNatsStream(
      const api::CallContext& ctx, api::PurgeNatsStreamRequestObject r) override;
  api::Reply<api::DeleteNatsStreamResponseObject> DeleteNatsStream(
      const api::CallContext& ctx, api::DeleteNatsStreamRequestObject r) override;
  api::Reply<api::GetAllNatsConsumersResponseObject> GetAllNatsConsumers(
      const api::CallContext& ctx, api::GetAllNatsConsumersRequestObject r) override;
  api::Reply<api::GetNatsConsumersResponseObject> GetNatsConsumers(
      const api::CallContext& ctx, api::GetNatsConsumersRequestObject r) override;
  api::Reply<api::CreateNatsConsumerResponseObject> CreateNatsConsumer(
      const api::CallContext& ctx, api::CreateNatsConsumerRequestObject r) override;
  api::Reply<api::DeleteNatsConsumerResponseObject> DeleteNatsConsumer(
      const api::CallContext& ctx, api::DeleteNatsConsumerRequestObject r) override;
  api::Reply<api::GetNatsMessagesResponseObject> GetNatsMessages(
      const api::CallContext& ctx, api::GetNatsMessagesRequestObject r) override;
  api::Reply<api::GetAllNatsMessagesResponseObject> GetAllNatsMessages(
      const api::CallContext& ctx, api::GetAllNatsMessagesRequestObject r) override;
  api::Reply<api::GetNatsMessageResponseObject> GetNatsMessage(
      const api::CallContext& ctx, api::GetNatsMessageRequestObject r) override;
  api::Reply<api::SendNatsMessageResponseObject> SendNatsMessage(
      const api::CallContext& ctx, api::SendNatsMessageRequestObject r) override;

 private:
  std::shared_ptr<AdapterService> a_;
  std::shared_ptr<core::service::Auditor> audit_;
  log::Logger& lg_;
};

}  // namespace vorn::nats
