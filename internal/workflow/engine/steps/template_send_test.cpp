#include "internal/workflow/engine/steps/template_send.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/artemis/steps.hpp"
#include "internal/core/brokers/kafka/steps.hpp"
#include "internal/core/brokers/nats/steps.hpp"
#include "internal/core/brokers/rabbitmq/steps.hpp"
#include "internal/core/brokers/redis/steps.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::workflow::engine::steps {
namespace {

// What the senders were handed: the call's destination words and the message as JSON.
struct Sent {
  std::string kind, where, message;
};

class TemplateSendTest : public ::testing::Test {
 protected:
  TemplateDispatcher Dispatcher() {
    MessageSenders s;
    auto record = [this](std::string kind, std::string where, auto& m) {
      sent_.push_back({std::move(kind), std::move(where), json::Encode(m).value_or("?")});
      return Status{};
    };
    s["KAFKA"] = kafka::TemplateSenderOver([=](const CallContext&, std::string_view b,
                                               std::string_view t, const models::KafkaMessage& m) {
      return record("KAFKA", fmt::format("{}/{}", b, t), m);
    });
    s["RABBITMQ"] = rabbitmq::TemplateSenderOver(
        [=](const CallContext&, std::string_view b, std::string_view type, std::string_view key,
            std::string_view ex, const models::RabbitMessage& m) {
          return record("RABBITMQ", fmt::format("{}/{}/{}/{}", b, type, key, ex), m);
        });
    s["ARTEMIS"] =
        artemis::TemplateSenderOver([=](const CallContext&, std::string_view b, std::string_view a,
                                        std::string_view q, const models::ArtemisMessage& m) {
          return record("ARTEMIS", fmt::format("{}/{}/{}", b, a, q), m);
        });
    s["NATS"] =
        nats::TemplateSenderOver([=](const CallContext&, std::string_view b, std::string_view st,
                                     std::string_view subj, const models::NatsSendMessage& m) {
          return record("NATS", fmt::format("{}/{}/{}", b, st, subj), m);
        });
    s["REDIS"] =
        redis::TemplateSenderOver([=](const CallContext&, std::string_view b, std::string_view st,
                                      std::string_view g, const models::RedisMessage& m) {
          return record("REDIS", fmt::format("{}/{}/{}", b, st, g), m);
        });
    // The user's parameters: each listed key generates "<key>-value".
    ParamsResolver params = [this](const CallContext&,
                                   const std::vector<core::params::UserParam>& list) {
      std::map<std::string, std::string> out;
      for (const auto& p : list) {
        resolved_.push_back(p.key + "=" + p.value);
        out[p.key] = p.key + "-value";
      }
      return out;
    };
    return TemplateDispatcher(params, s);
  }
  Status Send(std::string kind, std::optional<std::string> parent, std::string body) {
    core::service::templates::TemplateDtoRaw t;
    t.queue.emplace();
    t.queue->broker_type = kind;
    t.queue->broker_name = "b";
    t.queue->name = "q";
    t.queue->parent = std::move(parent);
    t.body = std::move(body);
    return Dispatcher().SendFromTemplate({}, &t);
  }

  std::vector<Sent> sent_;
  std::vector<std::string> resolved_;
};

constexpr const char* kParam =
    R"("paramsV1":[{"key":"id","value":{"type":"STRING","value":"x"}},{"key":"nokey"}])";

TEST_F(TemplateSendTest, EachKindBuildsItsMessageAndFillsItsOwnParameters) {
  const struct {
    std::string kind;
    std::optional<std::string> parent;
    std::string body;
    std::string where, message;
  } cases[] = {
      // Placeholders stay without parameters of the template's own; an empty type takes the kind.
      {"KAFKA", std::nullopt, R"({"content":"{{id}}","key":"k"})", "b/q",
       R"({"content":"{{id}}","key":"k","partition":0,"type":"KAFKA"})"},
      {"KAFKA", std::nullopt,
       std::string(
           R"({"type":"","content":"{{id}} ${id}","key":"{{id}}","headers":{"h":"${id}"},"partition":2,"keySerde":"String",)") +
           kParam + "}",
       "b/q",
       R"({"content":"id-value id-value","headers":{"h":"id-value"},"key":"id-value","keySerde":"String","partition":2,"type":"KAFKA"})"},
      {"RABBITMQ", std::nullopt,
       std::string(
           R"({"payload":"{{id}}","properties":{"correlationId":"{{id}}"},"headers":{"{{id}}":"{{id}}"},)") +
           kParam + "}",
       "b/ROUTING_KEY/q/",
       R"({"headers":{"{{id}}":"id-value"},"payload":"id-value","properties":{"correlationId":"id-value"},"type":"RABBITMQ"})"},
      // Artemis: the address is the queue's parent when it has one; no type by default.
      {"ARTEMIS", std::nullopt, R"({"body":"x"})", "b/q/q", R"({"body":"x","type":""})"},
      {"ARTEMIS", "addr", R"({"body":"x","durable":true})", "b/addr/q",
       R"({"body":"x","durable":true,"type":""})"},
      {"NATS", std::nullopt,
       std::string(R"({"subject":"s.{{id}}","payload":"{{id}}",)") + kParam + "}", "b/q/s.{{id}}",
       R"({"payload":"id-value","type":"NATS"})"},
      // Redis resolves its parameters itself: they go along as the message's list.
      {"REDIS", "g", std::string(R"({"payload":"{{id}}",)") + kParam + "}", "b/q/g",
       R"({"params":[{"key":"id","value":{"type":"STRING","value":"x"}}],"payload":"{{id}}","type":"REDIS"})"},
      {"REDIS", "g", R"({"payload":"p"})", "b/q/g",
       R"({"params":[],"payload":"p","type":"REDIS"})"},
  };
  for (const auto& c : cases) {
    sent_.clear();
    auto st = Send(c.kind, c.parent, c.body);
    ASSERT_TRUE(st) << c.body << ": " << st.error().Text();
    ASSERT_EQ(sent_.size(), 1u) << c.body;
    EXPECT_EQ(sent_[0].kind, c.kind);
    EXPECT_EQ(sent_[0].where, c.where) << c.body;
    EXPECT_EQ(sent_[0].message, c.message) << c.body;
  }
  // Only entries with a key and a value are parameters, each value in its own JSON form; Redis
  // asks for none here.
  EXPECT_EQ(resolved_, std::vector<std::string>(3, R"(id={"type":"STRING","value":"x"})"));
}

TEST_F(TemplateSendTest, RefusalsSendNothing) {
  const struct {
    std::string kind;
    std::optional<std::string> parent;
    std::string body, want;
  } cases[] = {
      {"TARANTOOL", std::nullopt, "{}", "unsupported broker type for template send: TARANTOOL"},
      {"kafka", std::nullopt, "{}", "unsupported broker type for template send: kafka"},
      {"NATS", std::nullopt, std::string(R"({"subject":"",)") + kParam + "}",
       "nats template: subject is required"},
      {"REDIS", "", "{}", "redis template: consumer group (queue.parent) is required"},
      {"KAFKA", std::nullopt, "[1]", ""},  // the decoder's own words
  };
  for (const auto& c : cases) {
    auto st = Send(c.kind, c.parent, c.body);
    ASSERT_FALSE(st.has_value()) << c.kind;
    if (!c.want.empty()) {
      EXPECT_EQ(st.error().Text(), c.want);
    }
  }
  EXPECT_TRUE(sent_.empty());
  EXPECT_TRUE(resolved_.empty());  // the subject is checked before any parameter is generated

  core::service::templates::TemplateDtoRaw t;
  EXPECT_EQ(Dispatcher().SendFromTemplate({}, &t).error().Text(), "template: queue is missing");
  t.queue.emplace();
  EXPECT_EQ(Dispatcher().SendFromTemplate({}, &t).error().Text(),
            "template: brokerType is required");
  t.queue->broker_type = "KAFKA";
  t.queue->name = "q";
  EXPECT_EQ(Dispatcher().SendFromTemplate({}, &t).error().Text(),
            "template: brokerName and queue name are required");
  t.queue->broker_name = "b";
  EXPECT_EQ(TemplateDispatcher({}, {{"KAFKA", kafka::TemplateSenderOver(nullptr)}})
                .SendFromTemplate({}, &t)
                .error()
                .Text(),
            "kafka sender is not configured");
}

}  // namespace
}  // namespace vorn::workflow::engine::steps
