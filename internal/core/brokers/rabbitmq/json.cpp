#include "internal/core/brokers/rabbitmq/json.hpp"

#include "internal/core/brokers/record_json.hpp"

namespace vorn::rabbitmq {
namespace {

using core::brokers::Omit;

template <class V, class R>
void RabbitOwnFields(V& f, R& r) {
  f("url", "string", r.url);
  f("vhost", "string", r.vhost, Omit::kEmpty);
  f("managementHost", "string", r.management_host, Omit::kEmpty);
  core::brokers::LoginFields(f, r);
}

}  // namespace

VORN_KIND_RECORDS_JSON(RabbitBrokerDTO, RabbitBroker, RabbitOwnFields)

}  // namespace vorn::rabbitmq
