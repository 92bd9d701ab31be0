// The generated strict layer behind the route table: request objects as the operations receive
// them, the answers of the replies they give, and the writers of the generated variants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "internal/common/vorn_strict_handler.hpp"
#include "internal/platform/http/middleware.hpp"
#include "pkg/api/server.gen.hpp"
#include "pkg/api/strict.gen.hpp"

namespace vorn::api {
namespace {

// Fills four slots of the composite; records what each call received and answers with the reply
// the test set for it.
class RecordingAreas : public common::ActionsStrictHandler,
                       public common::BrokersStrictHandler,
                       public common::NodesStrictHandler,
                       public common::EtcdLeaseStrictHandler {
 public:
  std::vector<std::string> calls;

  Reply<GetActionsResponseObject> get_actions;
  Reply<GetAllActionsResponseObject> get_all_actions;
  Reply<CopyBrokerByIdResponseObject> copy_broker;
  Reply<GetKafkaNodesResponseObject> get_kafka_nodes;
  Reply<GetKafkaNodeMetricsResponseObject> get_kafka_node_metrics;
  Reply<DeleteLeasesResponseObject> delete_leases;
  Reply<KeepAliveLeaseResponseObject> keep_alive_lease;

  Reply<GetActionsResponseObject> GetActions(const CallContext&,
                                             GetActionsRequestObject r) override {
    calls.push_back("GetActions search=" + r.params.search.value_or("-") +
                    " page=" + (r.params.page ? std::to_string(*r.params.page) : "-") +
                    " types=" + std::to_string(r.params.types ? r.params.types->size() : 0));
    return get_actions;
  }
  Reply<GetAllActionsResponseObject> GetAllActions(const CallContext&,
                                                   GetAllActionsRequestObject r) override {
    std::string body = "absent";
    if (r.body) {
      body = std::to_string(r.body->size());
      for (const auto& u : *r.body) body += " " + u.login.value_or("?");
    }
    calls.push_back("GetAllActions body=" + body);
    return get_all_actions;
  }
  Reply<CopyBrokerByIdResponseObject> CopyBrokerById(const CallContext&,
                                                     CopyBrokerByIdRequestObject r) override {
    calls.push_back("CopyBrokerById id=" + std::to_string(r.id) +
                    " brokerName=" + r.params.broker_name);
    return copy_broker;
  }
  Reply<GetManagementBrokersResponseObject> GetManagementBrokers(
      const CallContext&, GetManagementBrokersRequestObject) override {
    calls.push_back("GetManagementBrokers");
    return {};
  }
  Reply<GetBrokersResponseObject> GetBrokers(const CallContext&, GetBrokersRequestObject) override {
    calls.push_back("GetBrokers");
    return {};
  }
  Reply<EnableBrokerByIdResponseObject> EnableBrokerById(const CallContext&,
                                                         EnableBrokerByIdRequestObject) override {
    calls.push_back("EnableBrokerById");
    return {};
  }
  Reply<DisableBrokerByIdResponseObject> DisableBrokerById(const CallContext&,
                                                           DisableBrokerByIdRequestObject) override {
    calls.push_back("DisableBrokerById");
    return {};
  }
  Reply<DeleteBrokerByIdResponseObject> DeleteBrokerById(const CallContext&,
                                                         DeleteBrokerByIdRequestObject) override {
    calls.push_back("DeleteBrokerById");
    return {};
  }
  Reply<GetAllKafkaNodesLogdirsResponseObject> GetAllKafkaNodesLogdirs(
      const CallContext&, GetAllKafkaNodesLogdirsRequestObject) override {
    calls.push_back("GetAllKafkaNodesLogdirs");
    return {};
  }
  Reply<GetKafkaNodeMetricsResponseObject> GetKafkaNodeMetrics(
      const CallContext&, GetKafkaNodeMetricsRequestObject) override {
    calls.push_back("GetKafkaNodeMetrics");
    return get_kafka_node_metrics;
  }
  Reply<GetKafkaNodesResponseObject> GetKafkaNodes(const CallContext&,
                                                   GetKafkaNodesRequestObject r) override {
    calls.push_back("GetKafkaNodes brokerName=" + r.broker_name);
    return get_kafka_nodes;
  }
  Reply<UpdateKafkaNodeConfigByNameResponseObject> UpdateKafkaNodeConfigByName(
      const CallContext&, UpdateKafkaNodeConfigByNameRequestObject r) override {
    calls.push_back("UpdateKafkaNodeConfigByName body=" +
                    std::string(r.body ? "present" : "absent"));
    return UpdateKafkaNodeConfigByName200Response();
  }
  Reply<CreateLeaseResponseObject> CreateLease(const CallContext&,
                                               CreateLeaseRequestObject) override {
    calls.push_back("CreateLease");
    return CreateLease200JSONResponse(models::EtcdLeaseInfo{});
  }
  Reply<DeleteLeasesResponseObject> DeleteLeases(const CallContext&,
                                                 DeleteLeasesRequestObject r) override {
    std::string ids;
    for (std::int64_t id : r.body.value()) ids += " " + std::to_string(id);
    calls.push_back("DeleteLeases brokerName=" + r.broker_name + " keepKeys=" +
                    (r.params.keep_keys ? (*r.params.keep_keys ? "true" : "false") : "-") +
                    " ids=[" + ids + " ]");
    return delete_leases;
  }
  Reply<GetLeasesResponseObject> GetLeases(const CallContext&, GetLeasesRequestObject) override {
    calls.push_back("GetLeases");
    return {};
  }
  Reply<KeepAliveLeaseResponseObject> KeepAliveLease(const CallContext&,
                                                     KeepAliveLeaseRequestObject r) override {
    calls.push_back("KeepAliveLease leaseId=" + std::to_string(r.lease_id));
    return keep_alive_lease;
  }
};

struct Answer {
  int status = 0;
  std::string content_type;
  std::string body;
  std::vector<std::string> calls;
};

class StrictLayerTest : public ::testing::Test {
 protected:
  StrictLayerTest() {
    areas_ = std::make_shared<RecordingAreas>();
    composite_.actions_strict_handler = areas_;
    composite_.brokers_handler = areas_;
    composite_.nodes_handler = areas_;
    composite_.etcd_lease_handler = areas_;
    StrictMiddlewares mws = {
        [this](StrictHandlerFunc next, std::string_view op) -> StrictHandlerFunc {
          operation_ids_.emplace_back(op);
          return next;
        }};
    strict_ = NewStrictHandler(composite_, std::move(mws));
    app_.Use(http::Recovery([](std::string_view) {}, app_.GetErrorHandler()));
    RegisterHandlersWithBaseURL(app_.Routes(), *strict_, "");
  }

  Answer Serve(std::string method, std::string target,
               std::optional<std::string> body = std::nullopt,
               std::string content_type = "application/json") {
    http::Request r;
    r.method = std::move(method);
    r.target = target;
    auto q = target.find('?');
    r.path = target.substr(0, q);
    if (q != std::string::npos) r.raw_query = target.substr(q + 1);
    if (body) {
      r.headers.Set("Content-Type", content_type);
      r.headers.Set("Content-Length", std::to_string(body->size()));
      r.body = *body;
    }
    http::Context ctx(std::move(r));
    areas_->calls.clear();
    app_.Serve(ctx);
    return {ctx.Committed() ? ctx.Resp().status : 200, ctx.Resp().headers.Get("Content-Type"),
            ctx.Resp().body, areas_->calls};
  }

  std::shared_ptr<RecordingAreas> areas_;
  common::VornStrictHandler composite_;
  std::unique_ptr<StrictHandler> strict_;
  http::App app_;
  std::vector<std::string> operation_ids_;
};

TEST_F(StrictLayerTest, RequestObjectsCarryPathValuesParamsAndBodies) {
  struct Case {
    std::string method, target;
    std::optional<std::string> body;
    std::string call;     // what the operation received; "" when it was not called
    std::string message;  // the 400 message when it was not called
  };
  const std::vector<Case> cases = {
      {"GET", "/core/actions?search=a%20b&page=2&types=SEND_KAFKA_MESSAGE&types=X", std::nullopt,
       "GetActions search=a b page=2 types=2", ""},
      {"GET", "/core/actions", R"({"not":"read"})", "GetActions search=- page=- types=0", ""},
      {"POST", "/core/actions/all", std::nullopt, "GetAllActions body=0", ""},
      {"POST", "/core/actions/all", " \n", "GetAllActions body=absent", ""},
      {"POST", "/core/actions/all", R"([{"login":"ann"},{"LOGIN":"bob"}] )",
       "GetAllActions body=2 ann bob", ""},
      {"POST", "/core/actions/all", R"([{"login":"ann"}] trailing)", "",
       "Syntax error: offset=19, error=invalid character 't' after top-level value"},
      {"POST", "/core/actions/all", "[", "", "unexpected EOF"},
      {"POST", "/core/actions/all", "{}", "",
       "Unmarshal type error: expected=[]models.ShortUserDto, got=object, field=, offset=1"},
      {"POST", "/core/brokers/management/copy/42?brokerName=copy", std::nullopt,
       "CopyBrokerById id=42 brokerName=copy", ""},
      {"POST", "/core/brokers/management/copy/x?brokerName=copy", std::nullopt, "",
       "Invalid format for parameter id: error binding string parameter: strconv.ParseInt: "
       "parsing \"x\": invalid syntax"},
      {"DELETE", "/core/etcd/leases/b1?keepKeys=true", "[7, 8]",
       "DeleteLeases brokerName=b1 keepKeys=true ids=[ 7 8 ]", ""},
      {"DELETE", "/core/etcd/leases/b1", std::nullopt,
       "DeleteLeases brokerName=b1 keepKeys=- ids=[ ]", ""},
      {"DELETE", "/core/etcd/leases/b1", R"(["7"])", "",
       "Unmarshal type error: expected=int64, got=string, field=, offset=4"},
      {"DELETE", "/core/etcd/leases/b1", " ", "", "EOF"},
      {"PUT", "/core/etcd/leases/b1/99/keeaplive", std::nullopt, "KeepAliveLease leaseId=99", ""},
      {"PUT", "/core/kafka/nodes/b1/1/configs/x", "  ", "UpdateKafkaNodeConfigByName body=absent",
       ""},
  };
  for (const Case& c : cases) {
    Answer a = Serve(c.method, c.target, c.body);
    if (c.call.empty()) {
      EXPECT_TRUE(a.calls.empty()) << c.target;
      EXPECT_EQ(a.status, 400) << c.target;
      EXPECT_EQ(a.body, "{\"message\":" + Quote(c.message) + "}\n") << c.target;
    } else {
      ASSERT_EQ(a.calls.size(), 1u) << c.target << ": " << a.body;
      EXPECT_EQ(a.calls[0], c.call);
    }
  }
}

TEST_F(StrictLayerTest, RepliesAreAnsweredByTheirWriters) {
  models::BrokerDto broker;
  broker.type = "KAFKA";
  broker.name = "<main> & co";
  broker.id = 7;
  areas_->copy_broker = CopyBrokerById200JSONResponse(broker);
  Answer copied = Serve("POST", "/core/brokers/management/copy/1?brokerName=x");
  EXPECT_EQ(copied.status, 200);
  EXPECT_EQ(copied.content_type, "application/json");
  EXPECT_EQ(copied.body, R"({"id":7,"name":"\u003cmain\u003e \u0026 co","type":"KAFKA"})"
                         "\n");

  GetActions200JSONResponse actions;
  areas_->get_actions = actions;
  EXPECT_EQ(Serve("GET", "/core/actions").body, "{}\n") << "no member present";
  actions.actions.emplace();
  actions.page_count = 3;
  areas_->get_actions = actions;
  EXPECT_EQ(Serve("GET", "/core/actions").body, R"({"actions":[],"pageCount":3})"
                                                "\n");

  areas_->get_kafka_nodes = GetKafkaNodes200JSONResponse();
  EXPECT_EQ(Serve("GET", "/core/kafka/nodes/b1").body, "null\n") << "an absent list";
  areas_->get_kafka_nodes = GetKafkaNodes200JSONResponse(std::vector<models::KafkaNode>{});
  EXPECT_EQ(Serve("GET", "/core/kafka/nodes/b1").body, "[]\n");

  // Empty answers set no header and write no body.
  areas_->keep_alive_lease = KeepAliveLease200Response();
  Answer empty = Serve("PUT", "/core/etcd/leases/b1/1/keeaplive");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.content_type, "");
  EXPECT_EQ(empty.body, "");

  // An error wins over a response that comes with it.
  areas_->delete_leases = Reply<DeleteLeasesResponseObject>::WithError(DeleteLeases200Response(),
                                                                       Error("lease 7 not found"));
  Answer failed = Serve("DELETE", "/core/etcd/leases/b1", "[7]");
  EXPECT_EQ(failed.status, 400);
  EXPECT_EQ(failed.body, R"({"message":"lease 7 not found"})"
                         "\n");

  // An encoding failure is answered as an error, never as a 200 with an empty body.
  models::KafkaMetric metric;
  metric.value = std::numeric_limits<float>::infinity();
  models::KafkaNodeMetrics metrics;
  metrics.metrics = std::vector<models::KafkaMetric>{metric};
  areas_->get_kafka_node_metrics = GetKafkaNodeMetrics200JSONResponse(metrics);
  Answer bad = Serve("GET", "/core/kafka/nodes/b1/1/metrics");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, R"({"message":"json: unsupported value: +Inf"})"
                      "\n");

  // Neither response nor error: the server completes with 200 and an empty body.
  areas_->get_kafka_nodes = {};
  Answer nothing = Serve("GET", "/core/kafka/nodes/b1");
  EXPECT_EQ(nothing.status, 200);
  EXPECT_EQ(nothing.body, "");
}

TEST_F(StrictLayerTest, EmptySlotsAndPlaceholdersAnswerUnimplemented) {
  const std::string unimplemented = R"({"message":"unimplemented"})"
                                    "\n";
  for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
           {"GET", "/core/features"},              // a placeholder
           {"GET", "/core/notifications/unread"},  // a slot nobody filled
       }) {
    Answer a = Serve(method, target);
    EXPECT_EQ(a.status, 400) << target;
    EXPECT_EQ(a.body, unimplemented) << target;
  }
  // Binding and body come first.
  Answer malformed = Serve("GET", "/core/groups/abc");
  EXPECT_EQ(malformed.body.rfind(R"({"message":"Invalid format for parameter id: )", 0), 0u)
      << malformed.body;
  Answer not_multipart = Serve("POST", "/core/avatar", "{}");
  EXPECT_EQ(not_multipart.body, R"({"message":"request Content-Type isn't multipart/form-data"})"
                                "\n");
  Answer bad_json = Serve("POST", "/core/groups", "{");
  EXPECT_EQ(bad_json.body, R"({"message":"unexpected EOF"})"
                           "\n");
}

TEST_F(StrictLayerTest, MiddlewaresGetTheOperationIdOnEveryCall) {
  operation_ids_.clear();
  Serve("GET", "/core/actions");
  Serve("GET", "/core/actions");
  Serve("PUT", "/core/etcd/leases/b1/1/keeaplive");
  Serve("POST", "/core/actions/all", "x");  // the body fails before the chain is built
  Serve("GET", "/core/features");            // a placeholder: no slot supplies it
  EXPECT_EQ(operation_ids_, (std::vector<std::string>{"GetActions", "GetActions",
                                                      "KeepAliveLease", "GetFeature"}));
}

TEST(StrictWritersTest, GetQueryHasAFiveHundredVariantWithoutABody) {
  http::Context ctx(http::Request{});
  ASSERT_TRUE(GetQuery500Response().VisitGetQueryResponse(ctx));
  EXPECT_EQ(ctx.Resp().status, 500);
  EXPECT_TRUE(ctx.Committed());
  EXPECT_EQ(ctx.Resp().body, "");
  EXPECT_FALSE(ctx.Resp().headers.Has("Content-Type"));
}

// A document the area encoded itself is written as it stands (indented for "pretty"); the
// {"error": text} answers of an operation with more than two are chosen by status.
TEST(StrictWritersTest, EncodedDocumentsAndErrorAnswersByStatus) {
  struct Case {
    std::string query;
    std::string body;
  } cases[] = {
      {"", "{\"type\":\"REQUEST\",\"id\":3}\n"},
      {"pretty", "{\n  \"type\": \"REQUEST\",\n  \"id\": 3\n}\n"},
  };
  for (const auto& c : cases) {
    http::Request r;
    r.raw_query = c.query;
    http::Context ctx(std::move(r));
    ASSERT_TRUE(GetRequestById200JSONResponse(R"({"type":"REQUEST","id":3})")
                    .VisitGetRequestByIdResponse(ctx));
    EXPECT_EQ(ctx.Resp().status, 200);
    EXPECT_EQ(ctx.Resp().headers.Get("Content-Type"), "application/json");
    EXPECT_EQ(ctx.Resp().body, c.body) << c.query;
  }

  for (int status : {400, 403, 404, 409, 500}) {
    Reply<GetRequestsResponseObject> reply = GetRequestsErrorAnswer(status, "request not found");
    ASSERT_FALSE(reply.error()) << status;
    ASSERT_TRUE(reply.object()) << status;
    http::Context ctx(http::Request{});
    ASSERT_TRUE(reply.object()->VisitGetRequestsResponse(ctx));
    EXPECT_EQ(ctx.Resp().status, status);
    EXPECT_EQ(ctx.Resp().body, "{\"error\":\"request not found\"}\n");
  }
  Reply<GetRequestsResponseObject> undescribed = GetRequestsErrorAnswer(418, "teapot");
  EXPECT_FALSE(undescribed.object());
  ASSERT_TRUE(undescribed.error());
  EXPECT_EQ(undescribed.error()->Text(), "GetRequests has no answer of status 418");
}

}  // namespace
}  // namespace vorn::api
