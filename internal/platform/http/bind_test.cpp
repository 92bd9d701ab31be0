#include "internal/platform/http/bind.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace vorn::http {
namespace {

// A body record as the generated ones read themselves.
struct User {
  std::optional<std::int64_t> id;
  std::string login;
};

Status FromJson(const json::Value& v, User& out, json::DecodeContext& ctx) {
  static constexpr std::string_view kNames[] = {"id", "login"};
  if (v.is_null()) return {};
  if (!v.is_object()) {
    ctx.Mismatch(v);
    return {};
  }
  for (const json::Member& m : v.object()) {
    switch (json::MatchName(m.key, kNames, 2)) {
      case 0:
        VORN_TRY(ctx.Field("ShortUserDto", "id", "int64", m.value, out.id));
        break;
      case 1:
        VORN_TRY(ctx.Field("ShortUserDto", "login", "string", m.value, out.login));
        break;
      default:
        break;
    }
  }
  return {};
}

struct Req {
  std::string method = "POST";
  std::string content_type = "application/json";  // "" for none
  std::optional<std::string> body;                // nullopt: no body at all
  bool chunked = false;
  std::string query;
  std::vector<std::pair<std::string, std::string>> params;

  Req& Method(std::string m) {
    method = std::move(m);
    return *this;
  }
  Req& Type(std::string t) {
    content_type = std::move(t);
    return *this;
  }
  Req& Body(std::string b) {
    body = std::move(b);
    return *this;
  }
  Req& Chunked() {
    chunked = true;
    return *this;
  }
  Req& Query(std::string q) {
    query = std::move(q);
    return *this;
  }
  Req& Params(std::vector<std::pair<std::string, std::string>> p) {
    params = std::move(p);
    return *this;
  }
};

Context Make(const Req& r) {
  Request req;
  req.method = r.method;
  req.raw_query = r.query;
  if (!r.content_type.empty()) req.headers.Set("Content-Type", r.content_type);
  if (r.chunked) {
    req.headers.Set("Transfer-Encoding", "chunked");
  } else if (r.body) {
    req.headers.Set("Content-Length", std::to_string(r.body->size()));
  }
  req.body = r.body.value_or("");
  Context ctx(std::move(req));
  ctx.SetParams(r.params);
  return ctx;
}

TEST(BindTest, JsonBodiesIntoAListOfRecords) {
  struct Case {
    std::string name;
    Req req;
    std::string error;  // "" for success
    size_t users = 0;
    std::string first_login = "";
  };
  const std::vector<Case> cases = {
      {"no body", Req(), "", 0, ""},
      {"declared length 0 and no media type", Req().Type("").Body(""), "", 0, ""},
      {"white space after the value", Req().Body("[{\"login\":\"ann\"}] \r\n\t"), "", 1, "ann"},
      {"text after the value", Req().Body("[] {not read"),
       "Syntax error: offset=4, error=invalid character '{' after top-level value"},
      {"a second value", Req().Body(R"([{"login":"ann"}][{"login":"eve"}])"),
       "Syntax error: offset=18, error=invalid character '[' after top-level value"},
      {"a stray closing bracket", Req().Body("[]]"),
       "Syntax error: offset=3, error=invalid character ']' after top-level value"},
      {"member name in other case", Req().Body(R"([{"LOGIN":"ann","id":7}])"), "", 1, "ann"},
      {"charset parameter", Req().Type("application/json; charset=utf-8").Body("[{}]"), "", 1, ""},
      {"white space only", Req().Body(" \n "), "EOF"},
      {"chunked without data", Req().Body("").Chunked(), "EOF"},
      {"opening bracket only", Req().Body("["), "unexpected EOF"},
      {"cannot start a value", Req().Body("xyz"),
       "Syntax error: offset=1, error=invalid character 'x' looking for beginning of value"},
      {"object for a list", Req().Body(R"({"login":"a"})"),
       "Unmarshal type error: expected=[]models.ShortUserDto, got=object, field=, offset=1"},
      {"member of the wrong kind", Req().Body(R"([{"id":"7"}])"),
       "Unmarshal type error: expected=int64, got=string, field=id, offset=10"},
      {"media type in upper case", Req().Type("Application/JSON").Body("[]"),
       "Unsupported Media Type"},
      {"plain text", Req().Type("text/plain").Body("[]"), "Unsupported Media Type"},
      {"XML", Req().Type("application/xml").Body("<a/>"), "Unsupported Media Type"},
      {"no media type", Req().Type("").Body("[]"), "Unsupported Media Type"},
      {"form into a list", Req().Type("application/x-www-form-urlencoded").Body("a=1"),
       "binding element must be a struct"},
  };
  for (const Case& c : cases) {
    Context ctx = Make(c.req);
    std::vector<User> users;
    Status st = Bind(ctx, users, "[]models.ShortUserDto");
    if (c.error.empty()) {
      ASSERT_TRUE(st) << c.name << ": " << st.error().Text();
      ASSERT_EQ(users.size(), c.users) << c.name;
      if (!users.empty()) {
        EXPECT_EQ(users[0].login, c.first_login) << c.name;
      }
      continue;
    }
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().Text(), c.error) << c.name;
    EXPECT_TRUE(IsHttpError(st.error())) << c.name;
    EXPECT_EQ(st.error().Is(ErrBodyEndOfInput()), c.error == "EOF") << c.name;
    EXPECT_EQ(st.error().FindCode(), c.error == "Unsupported Media Type" ? 415 : 400) << c.name;
  }
}

TEST(BindTest, MapBodiesTakePathAndQueryValues) {
  using Map = std::map<std::string, std::string>;
  const std::vector<std::pair<std::string, std::string>> path = {{"brokerName", "b1"},
                                                                 {"queueName", "q1"}};
  struct Case {
    std::string name;
    Req req;
    Map want;
  };
  const std::vector<Case> cases = {
      {"path values alone",
       Req().Method("PUT").Body("").Query("x=1").Params(path),
       {{"brokerName", "b1"}, {"queueName", "q1"}}},
      {"a member replaces a path value",
       Req().Method("PUT").Body(R"({"queueName":"q2","maxConsumers":"3"})").Params(path),
       {{"brokerName", "b1"}, {"queueName", "q2"}, {"maxConsumers", "3"}}},
      {"GET takes the first query value",
       Req().Method("GET").Query("x=1&x=2&queueName=q3").Params(path),
       {{"brokerName", "b1"}, {"queueName", "q3"}, {"x", "1"}}},
      {"urlencoded body before the query",
       Req()
           .Type("application/x-www-form-urlencoded; charset=utf-8")
           .Body("a=%41+b&c=")
           .Query("a=q&d=4"),
       {{"a", "A b"}, {"c", ""}, {"d", "4"}}},
      {"multipart form values after the query",
       Req()
           .Type("multipart/form-data; boundary=bb")
           .Body("--bb\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nform\r\n--bb--\r\n")
           .Query("a=q"),
       {{"a", "q"}}},
  };
  for (const Case& c : cases) {
    Context ctx = Make(c.req);
    Map m;
    Status st = Bind(ctx, m, "api.UpdateQueueJSONBody");
    ASSERT_TRUE(st) << c.name << ": " << st.error().Text();
    EXPECT_EQ(m, c.want) << c.name;
  }

  // A record takes nothing from a form, and a form that does not read fails with its text.
  Context form = Make(Req().Type("application/x-www-form-urlencoded").Body("login=x"));
  User u;
  ASSERT_TRUE(Bind(form, u, "models.ShortUserDto"));
  EXPECT_EQ(u.login, "");
  for (const auto& [body, error] : std::vector<std::pair<std::string, std::string>>{
           {"a=%zz", "invalid URL escape \"%zz\""},
           {"a=1;b=2", "invalid semicolon separator in query"}}) {
    Context bad = Make(Req().Type("application/x-www-form-urlencoded").Body(body));
    Map m;
    Status st = Bind(bad, m, "api.UpdateQueueJSONBody");
    ASSERT_FALSE(st) << body;
    EXPECT_EQ(st.error().Text(), error);
  }
}

}  // namespace
}  // namespace vorn::http
