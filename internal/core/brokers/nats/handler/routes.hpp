// The NATS operations under "/core/nats/": broker review and configuration, streams, consumers
// and messages. Answers are JSON; failures {"error": text}, 400 for missing or unreadable input
// and 500 for every service failure. The handler is the composite's NATS slot.
#pragma once

#include <memory>

#include "internal/common/nats_slots.gen.hpp"
#include "internal/core/brokers/area_fwd.hpp"
#include "pkg/api/strict_operation.hpp"

namespace vorn::nats {

class AdapterService;

class Handler final : public common::NatsStrictHandler {
 public:
  // `audit` records successful sends (may be null).
  Handler(std::shared_ptr<AdapterService> adapter, std::shared_ptr<core::service::Auditor> audit,
          log::Logger& logger)
      : a_(std::move(adapter)), audit_(std::move(audit)), lg_(logger) {}

  VORN_STRICT_OPERATION(GetNatsBrokerReview);
  VORN_STRICT_OPERATION(GetNatsBrokerConfig);
  VORN_STRICT_OPERATION(GetNatsStream);
  VORN_STRICT_OPERATION(GetNatsStreams);
  VORN_STRICT_OPERATION(CreateNatsStream);
  VORN_STRICT_OPERATION(UpdateNatsStream);
  VORN_STRICT_OPERATION(PurgeNatsStream);
  VORN_STRICT_OPERATION(DeleteNatsStream);
  VORN_STRICT_OPERATION(GetAllNatsConsumers);
  VORN_STRICT_OPERATION(GetNatsConsumers);
  VORN_STRICT_OPERATION(CreateNatsConsumer);
  VORN_STRICT_OPERATION(DeleteNatsConsumer);
  VORN_STRICT_OPERATION(GetNatsMessages);
  VORN_STRICT_OPERATION(GetAllNatsMessages);
  VORN_STRICT_OPERATION(GetNatsMessage);
  VORN_STRICT_OPERATION(SendNatsMessage);

 private:
  std::shared_ptr<AdapterService> a_;
  std::shared_ptr<core::service::Auditor> audit_;
  log::Logger& lg_;
};

}  // namespace vorn::nats
