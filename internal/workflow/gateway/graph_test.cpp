#include "internal/workflow/gateway/graph.hpp"

#include <gtest/gtest.h>

namespace vorn::workflow::gateway {
namespace {

using Ids = std::vector<std::string>;

std::unique_ptr<Graph> Read(const char* doc) {
  auto g = Graph::ParseScenarioSchema(std::string(doc));
  EXPECT_TRUE(g) << g.error().Text();
  EXPECT_TRUE(g && *g) << doc;
  return g ? std::move(*g) : nullptr;
}

TEST(GraphTest, IdsAreTrimmedAndEdgesKeptInOrderWithTheirDuplicates) {
  auto g = Read(R"({"nodes": [
      {"uuid": " a ", "type": "PARALLEL_GATEWAY"}, {"uuid": "b", "type": "PAUSE"},
      {"uuid": "b", "type": "REST"}, {"uuid": "  "}],
    "edges": [
      {"sourceRef": "a", "targetRef": "b ", "conditionExpression": "x > 1"},
      {"sourceRef": " a", "targetRef": "b"},
      {"sourceRef": "a"},
      {"sourceRef": "a", "targetRef": "  "},
      {"sourceRef": "", "targetRef": "b"},
      {"sourceRef": "B", "targetRef": "a"}]})");
  ASSERT_TRUE(g);
  ASSERT_NE(g->NodeByUUID("a "), nullptr);
  EXPECT_EQ(NodeType(*g->NodeByUUID("b")), "PAUSE");  // the first node of an id
  EXPECT_EQ(g->NodeByUUID("A"), nullptr);             // case matters
  EXPECT_EQ(g->NodeByUUID(" "), nullptr);
  EXPECT_EQ(g->OutgoingTargets(" a"), (Ids{"b", "b"}));
  ASSERT_EQ(g->OutgoingEdges("a").size(), 2u);
  EXPECT_EQ(g->OutgoingEdges("a")[0].condition_expression, "x > 1");
  EXPECT_FALSE(g->OutgoingEdges("a")[1].condition_expression);
  // A blank source counts for nobody; "B" is no node but still a source.
  EXPECT_EQ(g->IncomingSources("b"), (Ids{"a", "a"}));
  EXPECT_EQ(g->IncomingSources("a"), (Ids{"B"}));
  EXPECT_TRUE(g->OutgoingTargets("").empty());
  EXPECT_EQ(g->EdgeCount(), 6u);
}

TEST(GraphTest, EntryNodes) {
  const struct {
    const char* doc;
    Ids entries;
  } cases[] = {
      // Without incoming edges, in document order; an edge from nowhere still enters.
      {R"({"nodes": [{"uuid": "a"}, {"uuid": "b"}, {"uuid": "c"}],
          "edges": [{"sourceRef": "", "targetRef": "b"}]})",
       {"a", "c"}},
      // Scripts are preferred among several...
      {R"({"nodes": [{"uuid": "a", "type": "SEND_MESSAGE"}, {"uuid": "b", "type": "SCRIPT"}]})",
       {"b"}},
      // ...but a lone entry node is one whatever its type.
      {R"({"nodes": [{"uuid": "a", "type": "SEND_MESSAGE"}, {"uuid": "b", "type": "SCRIPT"}],
          "edges": [{"sourceRef": "a", "targetRef": "b"}]})",
       {"a"}},
      // A cycle through every node: none.
      {R"({"nodes": [{"uuid": "a"}, {"uuid": "b"}],
          "edges": [{"sourceRef": "a", "targetRef": "b"}, {"sourceRef": "b", "targetRef": "a"}]})",
       {}},
      // An edge without a target enters nothing; of two nodes with one id the later place counts.
      {R"({"nodes": [{"uuid": "x"}, {"uuid": "a"}, {"uuid": "x"}],
          "edges": [{"sourceRef": "a"}]})",
       {"a", "x"}},
      // No edge list: the nodes' own edges are the graph's.
      {R"({"nodes": [{"uuid": "a", "edges": [{"sourceRef": "a", "targetRef": "b"}]},
                     {"uuid": "b"}], "edges": []})",
       {"a"}},
  };
  for (const auto& c : cases) {
    auto g = Read(c.doc);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->EntryNodeUUIDs(), c.entries) << c.doc;
  }
}

TEST(GraphTest, DocumentsAndSubProcesses) {
  auto none = Graph::ParseScenarioSchema(std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, nullptr);
  auto empty = Graph::ParseScenarioSchema(std::string());
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, nullptr);
  auto bad = Graph::ParseScenarioSchema(std::string("{nodes"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("unmarshal bpmn: ")) << bad.error().Text();
  EXPECT_FALSE(Read(R"({"edges": []})")->HasNodes());

  // A sub-process sees its children and its own edges only, without the edge fallback.
  auto g = Read(R"({"nodes": [
      {"uuid": "sp", "type": "SUB_PROCESS",
       "children": [{"uuid": "c1", "edges": [{"sourceRef": "c1", "targetRef": "c2"}]},
                    {"uuid": "c2"}],
       "edges": [{"sourceRef": "c2", "targetRef": "out"}]},
      {"uuid": "out"}]})");
  ASSERT_TRUE(g);
  auto sub = Graph::SubProcess(*g->NodeByUUID("sp"));
  EXPECT_EQ(sub->EntryNodeUUIDs(), (Ids{"c1", "c2"}));
  EXPECT_EQ(sub->OutgoingTargets("c2"), (Ids{"out"}));
  EXPECT_EQ(sub->NodeByUUID("out"), nullptr);
  EXPECT_TRUE(sub->OutgoingTargets("c1").empty());
}

}  // namespace
}  // namespace vorn::workflow::gateway
