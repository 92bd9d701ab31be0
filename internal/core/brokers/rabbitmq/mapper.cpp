#include "internal/core/brokers/rabbitmq/mapper.hpp"

#include "internal/core/brokers/rabbitmq/client/amqp.hpp"
#include "internal/core/brokers/record_mapping.hpp"

namespace vorn::rabbitmq {
namespace {

using core::brokers::SetNotEmpty;
using core::model::Properties;

void ReadRabbitFields(RabbitFields& f, const Properties& p) {
  f.url = p.Get("url");
  f.vhost = p.Get("rabbitmq.vhost");
  f.management_host = p.Get("rabbitmq.management.host");
  core::brokers::ReadLogin(f, p, "rabbitmq.");
}

void WriteRabbitKeys(Properties& p, const RabbitBrokerDTO& dto) {
  p.Set("url", dto.url);
  SetNotEmpty(p, "rabbitmq.vhost", dto.vhost);
  SetNotEmpty(p, "rabbitmq.management.host", dto.management_host);
  core::brokers::WriteLogin(p, dto, "rabbitmq.");
}

// An empty virtual host reads as "/" in the typed model (the management record keeps it empty).
// A record without a login of its own connects with the one its AMQP address carries
// ("amqp://user:password@host:5672"), over AMQP and the management API alike.
void FinishRabbitModel(RabbitBroker& m, const Properties& /*p*/) {
  if (m.vhost.empty()) m.vhost = "/";
  if (!m.username.empty()) return;
  if (auto addr = client::ParseAMQPURL(m.url); addr && !addr->username.empty()) {
    m.username = addr->username;
    m.password = addr->password;
  }
}

}  // namespace

RabbitMapper::RabbitMapper()
    : FieldsMapper(kType, WriteRabbitKeys, ReadRabbitFields, FinishRabbitModel) {}

}  // namespace vorn::rabbitmq
