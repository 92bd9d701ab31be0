#include "internal/workflow/engine/steps/message_services.hpp"

#include "internal/core/brokers/artemis/service/message_service.hpp"
#include "internal/core/brokers/kafka/messages/service.hpp"
#include "internal/core/brokers/nats/service/message_service.hpp"
#include "internal/core/brokers/rabbitmq/service/message_service.hpp"
#include "internal/core/brokers/redis/service/message_service.hpp"
#include "internal/core/brokers/tarantool/service/queues.hpp"

namespace vorn::workflow::engine::steps {

namespace {

// Redis, NATS and Artemis reads look at this many messages per poll.
constexpr int64_t kSearchDepth = 5000;

std::string Text(const json::Value& selector, std::string_view member) {
  const json::Value* v = selector.Find(member);
  return v != nullptr && v->is_string() ? v->text() : std::string();
}

// Newest first by timestamp (those without one last), each with its headers and its body.
template <typename T, typename Stamp, typename Body>
std::vector<Candidate> NewestFirstCandidates(std::vector<T> items, Stamp stamp, Body body) {
  NewestFirst(items, stamp);
  std::vector<Candidate> out;
  out.reserve(items.size());
  for (auto& m : items) out.push_back({std::move(m.headers), std::move(body(m)).value_or("")});
  return out;
}

ReadSource Kafka(std::shared_ptr<const kafka::messages::MessageService> svc) {
  return [svc](const CallContext& ctx, const json::Value& sel,
               const ReadQuery& q) -> Result<std::vector<Candidate>> {
    api::GetAllTopicMessagesParams p;
    p.from_date = q.window.from;
    p.to_date = q.window.to;
    p.seek_direction = q.seek_direction;
    VORN_ASSIGN_OR_RETURN(
        auto page, svc->GetMessages(ctx, Text(sel, "brokerName"), Text(sel, "topicName"), &p));
    return NewestFirstCandidates(
        std::move(page.items).value_or(std::vector<models::TopicMessage>{}),
        [](const models::TopicMessage& m) { return std::optional<Time>(m.timestamp); },
        [](models::TopicMessage& m) -> std::optional<std::string>& { return m.content; });
  };
}

ReadSource Rabbit(std::shared_ptr<rabbitmq::MessageService> svc) {
  return [svc](const CallContext& ctx, const json::Value& sel,
               const ReadQuery& q) -> Result<std::vector<Candidate>> {
    rabbitmq::ReadFilter f;
    f.from_date = q.window.from;
    f.to_date = q.window.to;
    VORN_ASSIGN_OR_RETURN(auto page, svc->GetAllMessages(ctx, Text(sel, "brokerName"),
                                                         Text(sel, "queueName"), f, q.order));
    if (q.note) {
      if (page.cut) {
        q.note(
            fmt::format("the read of queue {} stopped at its limit ({} {}): later messages "
                        "were not looked at",
                        Quote(Text(sel, "queueName")), page.cut->value.value_or(0),
                        page.cut->limit.value_or("") == "BYTES" ? "bytes of bodies" : "messages"));
      }
      for (auto& w : page.warnings.value_or(std::vector<std::string>{})) q.note(std::move(w));
    }
    std::vector<Candidate> out;
    for (auto& m : page.messages.value_or(std::vector<models::RabbitMessageDto>{})) {
      out.push_back({RabbitFlatHeaders(&m), m.payload.value_or("")});
    }
    return out;
  };
}

ReadSource Redis(std::shared_ptr<redis::MessageService> svc) {
  return [svc](const CallContext& ctx, const json::Value& sel,
               const ReadQuery& q) -> Result<std::vector<Candidate>> {
    VORN_ASSIGN_OR_RETURN(
        auto list, svc->GetMessages(ctx.StopToken(), Text(sel, "brokerName"),
                                    Text(sel, "streamName"), Text(sel, "groupName"), "",
                                    kSearchDepth, kSearchDepth, q.window.from, q.window.to, false));
    return NewestFirstCandidates(
        std::move(list), [](const models::RedisMessageDto& m) { return m.timestamp; },
        [](models::RedisMessageDto& m) -> std::optional<std::string>& { return m.payload; });
  };
}

ReadSource Nats(std::shared_ptr<nats::MessageService> svc) {
  return [svc](const CallContext& ctx, const json::Value& sel,
               const ReadQuery& q) -> Result<std::vector<Candidate>> {
    nats::BrowseQuery b;
    if (std::string group = Text(sel, "groupName"); !group.empty()) b.durable_name = group;
    b.search_depth = kSearchDepth;
    b.order = q.order;
    b.from_date = q.window.from;
    b.to_date = q.window.to;
    VORN_ASSIGN_OR_RETURN(auto list, svc->GetAll(ctx.StopToken(), Text(sel, "brokerName"),
                                                 Text(sel, "streamName"), b));
    return NewestFirstCandidates(
        std::move(list), [](const models::NatsMessageDto& m) { return m.timestamp; },
        [](models::NatsMessageDto& m) -> std::optional<std::string>& { return m.payload; });
  };
}

ReadSource Artemis(std::shared_ptr<artemis::MessageService> svc) {
  return [svc](const CallContext& ctx, const json::Value& sel,
               const ReadQuery& q) -> Result<std::vector<Candidate>> {
    artemis::MessageQuery mq;
    mq.search_depth = kSearchDepth;
    mq.from_date = q.window.from;
    mq.to_date = q.window.to;
    mq.order_by = q.order;
    VORN_ASSIGN_OR_RETURN(
        auto list, svc->ReadAllMessages(ctx, Text(sel, "brokerName"), Text(sel, "addressName"),
                                        Text(sel, "queueName"), mq));
    std::vector<Candidate> out;
    for (auto& m : list) out.push_back({std::move(m.headers), std::move(m.body).value_or("")});
    return out;
  };
}

ReadSource Tarantool(std::shared_ptr<tarantool::TaskService> svc) {
  return [svc](const CallContext& ctx, const json::Value& sel,
               const ReadQuery& q) -> Result<std::vector<Candidate>> {
    VORN_ASSIGN_OR_RETURN(
        auto tasks, svc->GetTasks(ctx.StopToken(), Text(sel, "brokerName"), Text(sel, "spaceName"),
                                  std::nullopt, q.order, std::nullopt));
    std::vector<Candidate> out;
    for (auto& t : tasks) {
      if (!InTarantoolWindow(t.created, q.window)) continue;
      std::optional<json::Value> data;
      if (t.data) {
        json::Value::Object members;
        for (auto& [k, v] : *t.data) members.push_back({k, std::move(v)});
        data = json::Value::MakeObject(std::move(members));
      }
      out.push_back({std::nullopt, TarantoolTaskDataJSON(data)});
    }
    return out;
  };
}

}  // namespace

ReadSources ReadSourcesOver(const MessageServices& s) {
  ReadSources out;
  if (s.kafka) {
    out["KAFKA"] = Kafka(s.kafka);
    out["KSQLDB"] = Kafka(s.kafka);
  }
  if (s.rabbit) out["RABBITMQ"] = Rabbit(s.rabbit);
  if (s.redis) out["REDIS"] = Redis(s.redis);
  if (s.nats) out["NATS"] = Nats(s.nats);
  if (s.artemis) out["ARTEMIS"] = Artemis(s.artemis);
  if (s.tarantool) out["TARANTOOL"] = Tarantool(s.tarantool);
  return out;
}

MessageSenders SendersOver(const MessageServices& s) {
  MessageSenders out;
  if (auto svc = s.kafka) {
    out.kafka = [svc](const CallContext& ctx, std::string_view broker, std::string_view topic,
                      const models::KafkaMessage& m) {
      return svc->SendMessage(ctx, broker, topic, m);
    };
  }
  if (auto svc = s.rabbit) {
    out.rabbit = [svc](const CallContext& ctx, std::string_view broker, std::string_view type,
                       std::string_view key, std::string_view exchange,
                       const models::RabbitMessage& m) {
      return svc->Send(ctx, broker, type, key, exchange, m);
    };
  }
  if (auto svc = s.artemis) {
    out.artemis = [svc](const CallContext& ctx, std::string_view broker, std::string_view address,
                        std::string_view queue, const models::ArtemisMessage& m) {
      return svc->SendMessage(ctx, broker, address, queue, m);
    };
  }
  if (auto svc = s.nats) {
    out.nats = [svc](const CallContext& ctx, std::string_view broker, std::string_view stream,
                     std::string_view subject, const models::NatsSendMessage& m) {
      return svc->Send(ctx.StopToken(), std::string(broker), std::string(stream),
                       std::string(subject), std::nullopt, m);
    };
  }
  if (auto svc = s.redis) {
    out.redis = [svc](const CallContext& ctx, std::string_view broker, std::string_view stream,
                      std::string_view group, const models::RedisMessage& m) {
      return svc->SendMessage(ctx.StopToken(), broker, std::string(stream), std::string(group), m);
    };
  }
  return out;
}

}  // namespace vorn::workflow::engine::steps
