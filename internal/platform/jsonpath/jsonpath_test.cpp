#include "internal/platform/jsonpath/jsonpath.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn::jsonpath {
namespace {

constexpr std::string_view kStore = R"({
  "store": {
    "book": [
      {"category": "reference", "author": "Nigel Rees", "title": "Sayings", "price": 8.95},
      {"category": "fiction", "author": "Evelyn Waugh", "title": "Sword", "price": 12.99},
      {"category": "fiction", "author": "Herman Melville", "title": "Moby Dick",
       "isbn": "0-553-21311-3", "price": 8.99},
      {"category": "fiction", "author": "J. R. R. Tolkien", "title": "The Lord",
       "isbn": "0-395-19395-8", "price": 22.99}
    ],
    "bicycle": {"color": "red", "price": 19.95}
  },
  "expensive": 10,
  "content-type": "x",
  "odd key": [1, 2, 3, 4, 5],
  "empty": "",
  "zero": 0
})";

// A compact text of a node, for comparing results.
std::string Show(const Node& n) {
  switch (n.kind()) {
    case Node::Kind::kNull:
      return "null";
    case Node::Kind::kBool:
      return n.boolean() ? "true" : "false";
    case Node::Kind::kNumber: {
      std::string s = std::to_string(n.number());
      s.erase(s.find_last_not_of('0') + 1);
      if (s.back() == '.') s.pop_back();
      return s;
    }
    case Node::Kind::kString:
      return "'" + n.text() + "'";
    case Node::Kind::kArray: {
      std::string s = "[";
      for (size_t i = 0; i < n.items().size(); ++i) s += (i ? "," : "") + Show(n.items()[i]);
      return s + "]";
    }
    case Node::Kind::kObject: {
      std::string s = "{";
      for (size_t i = 0; i < n.members().size(); ++i) {
        s += (i ? "," : "") + n.members()[i].key + ":" + Show(n.members()[i].value);
      }
      return s + "}";
    }
  }
  return "?";
}

class JsonPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto doc = ParseDocument(kStore);
    ASSERT_TRUE(doc) << doc.error().Text();
    doc_ = *doc;
  }
  std::string Eval(std::string_view path) {
    auto r = Evaluate(path, doc_);
    if (!r) return "ERROR " + r.error().Text();
    return Show(*r);
  }
  Node doc_;
};

TEST_F(JsonPathTest, Selections) {
  struct Case {
    const char* path;
    const char* result;
  } cases[] = {
      {"$", ""},  // checked by prefix below
      {"$.expensive", "10"},
      {"$.store.bicycle.color", "'red'"},
      {"$['store']['bicycle'][\"color\"]", "'red'"},
      {"$.content-type", "'x'"},
      {"$['odd key'][0]", "1"},
      {"$['odd key'][-1]", "5"},
      {"$.store.book[2].isbn", "'0-553-21311-3'"},
      {"$['odd key'][0,2,-1]", "[1,3,5]"},
      {"$['odd key'][1:3]", "[2,3]"},
      {"$['odd key'][:2]", "[1,2]"},
      {"$['odd key'][-2:]", "[4,5]"},
      {"$['odd key'][::2]", "[1,3,5]"},
      {"$['odd key'][::-1]", "[5,4,3,2,1]"},
      {"$['odd key'][3:1:-1]", "[4,3]"},
      {"$['odd key'][10:20]", "[]"},
      {"$.store.bicycle.*", "['red',19.95]"},
      {"$.store.bicycle[*]", "['red',19.95]"},
      {"$.store.book[*].author",
       "['Nigel Rees','Evelyn Waugh','Herman Melville','J. R. R. Tolkien']"},
      {"$.store.book[*].isbn", "['0-553-21311-3','0-395-19395-8']"},
      {"$..price", "[19.95,8.95,12.99,8.99,22.99]"},  // "bicycle" sorts before "book"
      {"$..book[0,1].title", "['Sayings','Sword']"},
      {"$..book[-1:].title", "['The Lord']"},
      {"$..['color','nothing']", "['red']"},
      {"$.store.book[?(@.isbn)].title", "['Moby Dick','The Lord']"},
      {"$.store.book[?(@.price < 10)].price", "[8.95,8.99]"},
      {"$.store.book[?(@.price < $.expensive && @.category == 'fiction')].title", "['Moby Dick']"},
      {"$.store.book[?(@.category != 'fiction' || @.price > 20)].title", "['Sayings','The Lord']"},
      {"$.store.book[?(!@.isbn)].title", "['Sayings','Sword']"},
      {"$.store.book[?(@.price * 2 >= 40 - 2)].title", "['The Lord']"},
      {"$.store.book[?(@.author == \"Nigel Rees\")].price", "[8.95]"},
      {"$.store.book[(@.length-1)].title", "'The Lord'"},
      {"$.store[('bi' + 'cycle')].color", "'red'"},
      {"$.store.bicycle[?(@ == 'red')]", "['red']"},
      {"$['odd key'][?(@ % 2 == 0)]", "[2,4]"},
      {"$['odd key'][?(@ > 2)][?(@)]", "[]"},
      {"$.store[?(@.color)].price", "[19.95]"},
      {"$.store.book[?(@.title.length > 8)].title", "['Moby Dick']"},
      {"$.empty", "''"},
      {"$[?(@ == 0)]", "[0]"},
  };
  for (const auto& c : cases) {
    if (std::string_view(c.path) == "$") continue;
    EXPECT_EQ(Eval(c.path), c.result) << c.path;
  }
  EXPECT_EQ(Eval("$").substr(0, 8), "{content");
}

TEST_F(JsonPathTest, RecursiveDescentAndWildcardOrder) {
  auto doc = ParseDocument(R"({"b": {"x": 1}, "a": [{"x": 2}, {"y": {"x": 3}}], "x": 0})");
  ASSERT_TRUE(doc);
  auto r = Evaluate("$..x", *doc);
  ASSERT_TRUE(r);
  // Pre-order over members sorted by name: a[0].x, a[1].y.x, b.x, then the root's own x first.
  EXPECT_EQ(Show(*r), "[0,2,3,1]");
  r = Evaluate("$.*", *doc);
  ASSERT_TRUE(r);
  EXPECT_EQ(Show(*r), "[[{x:2},{y:{x:3}}],{x:1},0]");
  auto all = Evaluate("$..*", *doc);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->items().size(), 9u);
}

TEST_F(JsonPathTest, Failures) {
  struct Case {
    const char* path;
    const char* error;
  } cases[] = {
      {"$.nothing", "jsonpath: unknown key nothing"},
      {"$.store.book[9]", "jsonpath: index out of bounds"},
      {"$.expensive.x", "jsonpath: cannot select member x of a number"},
      {"$.store[0]", "jsonpath: cannot select index 0 of a object"},
      {"store", "jsonpath: expected '$' at 1"},
      {"$.", "jsonpath: expected a member name at 3"},
      {"$[", "jsonpath: expected ']' at 3"},
      {"$[0", "jsonpath: expected ']' at 4"},
      {"$['a", "jsonpath: unterminated text at 5"},
      {"$[?(@.a ==)]", "jsonpath: expected an operand at 11"},
      {"$[?(@.a = 1)]", "jsonpath: expected ')' at 9"},
      {"$[::0]", "jsonpath: slice step cannot be zero at 6"},
      {"$ x", "jsonpath: unexpected character at 3"},
      {"$.store.book[(@.nothing)]",
       "jsonpath: script expression gives neither an index nor a name"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.path), std::string("ERROR ") + c.error) << c.path;
  // Inside a multiple selection a missing member or index is skipped.
  EXPECT_EQ(Eval("$.store.book[*].nothing"), "[]");
  EXPECT_EQ(Eval("$.store.book[*][7]"), "[]");
}

TEST_F(JsonPathTest, DocumentsReadAsTheDecoderReadsThem) {
  auto doc = ParseDocument(R"({"a": 1, "a": 2, "n": 1234567, "f": -0.0001})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(Show(*Evaluate("$.a", *doc)), "2");  // the last of a repeated name wins
  EXPECT_EQ(Evaluate("$.n", *doc)->number(), 1234567.0);
  auto big = ParseDocument(R"({"n": 1e400})");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().Text(),
            "json: cannot unmarshal number 1e400 into Go value of type float64");
  EXPECT_FALSE(ParseDocument("{"));
}

TEST_F(JsonPathTest, HostilePathsEndWithAnError) {
  // Repeated descent over a deep document multiplies the nodes in flight.
  auto doc = ParseDocument(std::string(100, '[') + std::string(100, ']'));
  ASSERT_TRUE(doc);
  auto r = Select("$..*..*..*..*", *doc);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text() == "jsonpath: too many nodes selected" ||
              r.error().Text() == "jsonpath: evaluation exceeds its work limit")
      << r.error().Text();
  // Nested filters are bounded by the work limit.
  auto f = Select("$..[?(@..[?(@..[?(@..[?(@..*)])])])]", *doc);
  ASSERT_FALSE(f);
  std::string deep = "$[?(" + std::string(500, '(') + "1" + std::string(500, ')') + ")]";
  EXPECT_FALSE(Select(deep, *doc));
  std::string longer = "$[?(1";
  for (int i = 0; i < 2000; ++i) longer += "+1";
  longer += ")]";
  EXPECT_FALSE(Select(longer, *doc));
}

}  // namespace
}  // namespace vorn::jsonpath
