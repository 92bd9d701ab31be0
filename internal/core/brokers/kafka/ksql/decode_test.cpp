#include "internal/core/brokers/kafka/ksql/decode.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/kafka/ksql/statements.hpp"
#include "internal/platform/json/json_codec.hpp"
#include "internal/platform/json/json_reader.hpp"

namespace vorn::kafka::ksql {
namespace {

template <class T>
std::string J(const T& v) {
  return *json::Encode(v);
}

TEST(KsqlDecodeTest, StreamAndQueryLists) {
  auto streams = ParseSourceDescriptionsResponse(
      R"([{"@type":"source_descriptions","sourceDescriptions":[{"name":"S","topic":"t",)"
      R"("keyFormat":"KAFKA","valueFormat":"JSON","readQueries":[{},{}],"writeQueries":[]},)"
      R"({"name":"W","windowType":"tumbling"},{"name":"X","windowType":"weird"}],)"
      R"("warnings":[{"message":"w1"},{"message":""}]}])");
  ASSERT_TRUE(streams) << streams.error().Text();
  EXPECT_EQ(
      J(streams->first),
      R"([{"keyFormat":"KAFKA","name":"S","reads":2,"topic":"t","valueFormat":"JSON","windowedType":"NONE","writes":0},)"
      R"({"keyFormat":"","name":"W","reads":0,"topic":"","valueFormat":"","windowedType":"TUMBLING","writes":0},)"
      R"({"keyFormat":"","name":"X","reads":0,"topic":"","valueFormat":"","windowedType":"NONE","writes":0}])");
  EXPECT_EQ(streams->second, std::vector<std::string>{"w1"});

  auto queries = ParseQueriesResponse(
      R"([{"queries":[{"id":7,"queryString":"q","queryType":" push ",)"
      R"("statusCount":{"statuses":{"RUNNING":3,"PAUSED":1}}},)"
      R"({"id":{"id":"CSAS_1","n":2.5},"queryType":"other","sinks":["a"]}]}])");
  ASSERT_TRUE(queries) << queries.error().Text();
  EXPECT_EQ(J(queries->first),
            R"([{"id":"7","sinks":[],"sql":"q","state":"PAUSED","topics":[],"type":"PUSH"},)"
            R"({"id":"map[id:CSAS_1 n:2.5]","sinks":["a"],"sql":"","topics":[]}])");
}

TEST(KsqlDecodeTest, Descriptions) {
  auto d = ParseDescribeResponse(
      R"([{"sourceDescription":{"statement":"CREATE","type":"STREAM","extended":true,)"
      R"("fields":[{"name":"A","schema":{"type":"STRING"}},{"name":"B","schema":"INT"}],)"
      R"("topic":"t","partitions":3,"replication":1,)"
      R"("clusterStatistics":[{"name":"m","value":1000000},{"name":"n","value":null}],)"
      R"("clusterErrorStats":[{"name":"e","value":12.5}],)"
      R"("readQueries":[{"id":"Q1","state":"running","queryType":"PERSISTENT"},{"id":"Q2","state":" RUNNING"}]}}])");
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(
      J(*d),
      R"({"constrains":null,"errors":[{"name":"e","timestamp":0,"value":"12.5"}],"extended":true,)"
      R"("fields":[{"name":"A","type":"STRING"},{"name":"B","type":"\"INT\""}],"ksql":"CREATE",)"
      R"("metrics":[{"name":"m","value":"1e+06"},{"name":"n","value":"\u003cnil\u003e"}],)"
      R"("reads":[{"id":"Q1","state":"RUNNING","topics":[],"type":"PERSISTENT"},{"id":"Q2","topics":[]}],)"
      R"("topic":{"name":"t","partitions":3,"replication":1},"type":"STREAM","writes":[]})");
  auto c = ParseDescribeResponse(R"([{"sourceDescription":{"sourceConstraints":[]}}])");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->constrains, std::vector<std::string>{});
  EXPECT_EQ(J(*c).rfind(R"({"constrains":[],)", 0), 0u) << J(*c);

  auto q = ParseExplainResponse(
      R"([{"queryDescription":{"statementText":"S","queryType":"PERSISTENT","state":"ERROR",)"
      R"("overriddenProperties":{"b":1,"a":"x"},"queryErrors":[{"errorMessage":"boom","type":"user",)"
      R"("timestamp":5},{"errorMessage":"x","type":"other"}]},"warnings":[{"message":"w"}]}])");
  ASSERT_TRUE(q) << q.error().Text();
  EXPECT_EQ(
      J(*q),
      R"({"errors":[{"error":"boom","timestamp":5,"type":"USER"},{"error":"x","type":"UNKNOWN"}],)"
      R"("fields":[],"ksql":"S","overriddenProperties":"{\"a\":\"x\",\"b\":1}","sinks":[],"sources":[],)"
      R"("state":"ERROR","type":"PERSISTENT","warnings":["w"],"windowedType":"NONE"})");
}

TEST(KsqlDecodeTest, StatementResultsAndFailures) {
  auto ok = ParseStatementResponse(R"([{"statementText":"CREATE STREAM x;"}])", 200);
  ASSERT_TRUE(ok);
  EXPECT_EQ(J(*ok), R"([{"sql":"CREATE STREAM x;"}])");
  struct Case {
    std::string body;
    int status;
    std::string want;
  } cases[] = {
      {"[]", 200, "empty ksql response"},
      {"null", 200, "empty ksql response"},
      {R"({"message":"line 1:1: mismatched input"})", 400, "ksqldb: line 1:1: mismatched input"},
      {" <html> ", 500, "ksqldb: <html>"},
      {"", 500, "ksqldb: status 500"},
  };
  for (const auto& c : cases) {
    auto r = ParseStatementResponse(c.body, c.status);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().Text(), c.want);
  }
  EXPECT_FALSE(ParseStatementResponse("{}", 200));
  EXPECT_FALSE(ParseSourceDescriptionsResponse("not json"));
}

TEST(KsqlDecodeTest, QueryStream) {
  struct Case {
    std::string body, want;
  } cases[] = {
      {"{\"header\":{\"schema\":\"`A` STRING, `S` STRUCT<`X` INT, `Y` INT>, `B` INT\"}}\n"
       "{\"row\":{\"columns\":[\"a\",1000000,null,true,{\"k\":1}]}}\n"
       "\n"
       "not json\n"
       "{\"row\":null}\n",
       R"({"columns":[{"columnName":"A"},{"columnName":"S"},{"columnName":"X"},{"columnName":"Y"},)"
       R"({"columnName":"B"}],"rows":[{"values":["a","1e+06","","true","{\"k\":1}"]},{"values":[]}]})"},
      {"{\"header\":{\"schema\":\"ID STRING, NAME STRING\"}}\n",
       R"({"columns":[{"columnName":"ID"},{"columnName":"NAME"}]})"},
      // Framed as one array over lines.
      {"[{\"header\":{\"queryId\":\"q\",\"schema\":\"`ID` "
       "STRING\"}},\n{\"row\":{\"columns\":[\"1\"]}},\n"
       "{\"row\":{\"columns\":[\"2\"]}}]\n",
       R"({"columns":[{"columnName":"ID"}],"rows":[{"values":["1"]},{"values":["2"]}]})"},
      {"\n \n", "{}"},
  };
  for (const auto& c : cases) {
    auto r = ParseQueryStreamBody(c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(J(*r), c.want) << c.body;
  }
  EXPECT_EQ(ParseQueryStreamBody("x\ny\n").error().Text(),
            "the answer holds no query result: x\ny");
  std::string many;
  for (int i = 0; i < 6000; ++i) many += "{\"row\":{\"columns\":[1]}}\n";
  auto r = ParseQueryStreamBody(many);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rows->size(), 5000u);
  EXPECT_TRUE(r->truncated.value_or(false));
}

TEST(KsqlDecodeTest, ColumnNamesOfASchema) {
  const std::string long_name(1 << 20, 'n');
  const struct {
    std::string schema;
    std::vector<std::string> want;
  } cases[] = {
      {"`A` STRING, `B` INT", {"A", "B"}},
      {"``A` INT", {"A"}},
      {"`A` INT, `unclosed", {"A"}},
      {" ID STRING,, NAME STRING ", {"ID", "NAME"}},
      // A long name is read in one pass (a backtracking matcher recursed per character).
      {"`" + long_name + "` STRING", {long_name}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColumnNamesFromSchema(c.schema), c.want) << c.schema.substr(0, 40);
  }
}

TEST(KsqlStatementsTest, SplitterKnowsLiteralsIdentifiersAndComments) {
  struct Case {
    std::string block;
    std::vector<std::string> want;
  } cases[] = {
      {"CREATE STREAM a (x STRING) WITH (kafka_topic='t;1');  SHOW TOPICS;",
       {"CREATE STREAM a (x STRING) WITH (kafka_topic='t;1');", "SHOW TOPICS;"}},
      {"SELECT 'it''s; fine' FROM `we;ird` WHERE \"q;\" = 1",
       {"SELECT 'it''s; fine' FROM `we;ird` WHERE \"q;\" = 1;"}},
      {"-- a comment; still\nINSERT INTO a VALUES (1); /* b; */ ;",
       {"-- a comment; still\nINSERT INTO a VALUES (1);"}},
      {"SELECT '--'; ", {"SELECT '--';"}},
      {"  ; ;\n ;", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitStatements(c.block), c.want) << c.block;
}

TEST(KsqlStatementsTest, OnlyTheLeadingKeywordIsChecked) {
  struct Case {
    std::string stmt;
    std::string refused;  // "" when allowed
  } cases[] = {
      {"CREATE STREAM PLAYLIST_EVENTS (id INT) WITH (kafka_topic='t');", ""},
      {"INSERT INTO s SELECT * FROM t WHERE note = 'SHOW';", ""},
      {"  show topics;", "SHOW"},
      {"-- x\nDESCRIBE s;", "DESCRIBE"},
      {"LIST STREAMS;", "LIST"},
      {"explain q;", "EXPLAIN"},
      {"SHOWCASE;", ""},
  };
  for (const auto& c : cases) {
    auto st = ValidateStatementSQL(c.stmt);
    if (c.refused.empty()) {
      EXPECT_TRUE(st) << c.stmt;
    } else {
      ASSERT_FALSE(st) << c.stmt;
      EXPECT_EQ(st.error().Text(), "unsupported command contains " + c.refused +
                                       "; use dedicated API endpoints for SHOW/DESCRIBE/EXPLAIN");
    }
  }
  EXPECT_TRUE(IsPushQuery("select * from s emit\n changes;"));
  EXPECT_FALSE(IsPushQuery("select 'emit changes' from s;"));
  EXPECT_FALSE(IsPushQuery("select * from s;"));
}

}  // namespace
}  // namespace vorn::kafka::ksql
