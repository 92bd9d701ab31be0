/*
 * Tests the strict request frame with one operation written out by hand, served as POST requests
 * through an http::App that has the recovery step in front. A request passes the body binding,
 * then the middlewares, then RecordingFake, and last the visit method of the response object that
 * came back; an error at any of these steps is answered by the error handler. The tests look at
 * both ends of that path: the calls the fake recorded, and the status, content type and body that
 * Serve copies into Served.
 */
#include "pkg/api/strict.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "internal/platform/http/middleware.hpp"

namespace vorn::api {
namespace {

// A hand-made operation "GetAllActions" in the shape that the generated ones have.
struct User {
  std::string login;
};

// A null leaves `out` as it was and succeeds. A value that is not an object is noted in the decode
// context and the Status is still a success, so the Status alone does not tell whether the value
// fitted.
Status FromJson(const json::Value& v, User& out, json::DecodeContext& ctx) {
  static constexpr std::string_view kNames[] = {"login"};
  if (v.is_null()) return {};
  if (!v.is_object()) {
    ctx.Mismatch(v);
    return {};
  }
  for (const json::Member& m : v.object()) {
    // The 1 is the length of kNames and the 0 the index of "login" in it; a name added to the list
    // needs a larger count and a branch of its own. Members with other names are skipped.
    if (json::MatchName(m.key, kNames, 1) == 0) {
      VORN_TRY(ctx.Field("ShortUserDto", "login", "string", m.value, out.login));
    }
  }
  return {};
}

// An absent member is left out of the JSON altogether, while a list that is present but empty is
// still written.
struct Record {
  std::optional<std::string> text;
  std::optional<std::vector<std::int64_t>> list;
  // A double can hold NaN, which JSON has no number for; ResultsAndWriters uses that to make
  // encoding fail.
  std::optional<double> ratio;
};

// The order of the branches fixes the order of the keys that the tests compare as text. A member
// that fails to encode returns at once with the object still open in the writer, so after an error
// the writer's content is no complete JSON.
Status ToJson(json::Writer& w, const Record& r) {
  using json::ToJson;
  w.BeginObject();
  if (r.text) {
    w.Key("text");
    VORN_TRY(ToJson(w, *r.text));
  }
  if (r.list) {
    w.Key("list");
    VORN_TRY(ToJson(w, *r.list));
  }
  if (r.ratio) {
    w.Key("ratio");
    VORN_TRY(ToJson(w, *r.ratio));
  }
  w.EndObject();
  return {};
}

struct GetAllActionsRequestObject {
  std::optional<std::string> search;  // stands for the Params record
  // With optional binding, white space or an empty chunked body leaves this absent, while a
  // request of Content-Length 0 gives a present list with no users.
  std::optional<std::vector<User>> body;
};

class GetAllActionsResponseObject : public StrictResponse {
 public:
  virtual ~GetAllActionsResponseObject() = default;
  // Writes the whole answer to the context. StrictGetAllActions hands Dispatch a pointer to this
  // member, so the dynamic type of the response object picks the status and the body.
  virtual Status VisitGetAllActionsResponse(http::Context& w) const = 0;
};

struct GetAllActions200JSONResponse final : GetAllActionsResponseObject, Record {
  // The constructor from a Record suppresses the implicit default one, which the case of a record
  // without members needs.
  GetAllActions200JSONResponse() = default;
  explicit GetAllActions200JSONResponse(Record r) : Record(std::move(r)) {}
  Status VisitGetAllActionsResponse(http::Context& w) const override {
    // The cast passes on the record part alone, the type that ToJson above is written for, instead
    // of the response object around it.
    return WriteJson(w, 200, static_cast<const Record&>(*this));
  }
};

struct GetAllActions200ListResponse final : GetAllActionsResponseObject {
  // Absent and empty give different bodies: nullopt is written as null, a present empty vector as
  // [].
  std::optional<std::vector<Record>> list;
  Status VisitGetAllActionsResponse(http::Context& w) const override {
    return WriteJson(w, 200, list);
  }
};

struct GetAllActions200Response final : GetAllActionsResponseObject {
  Status VisitGetAllActionsResponse(http::Context& w) const override { return WriteEmpty(w, 200); }
};

// A response object may carry a failing status of its own: this one goes out as 500 with no body,
// whereas an Error returned by the operation is answered with 400 and a message.
struct GetAllActions500Response final : GetAllActionsResponseObject {
  Status VisitGetAllActionsResponse(http::Context& w) const override { return WriteEmpty(w, 500); }
};

// The response object of another operation.
class GetActionsResponseObject : public StrictResponse {
 public:
  virtual Status VisitGetActionsResponse(http::Context& w) const = 0;
};

struct GetActions204Response final : GetActionsResponseObject {
  Status VisitGetActionsResponse(http::Context& w) const override { return WriteEmpty(w, 204); }
};

// One object that answers both operations, as an area's own response object may.
struct BothOperationsResponse final : GetAllActionsResponseObject, GetActionsResponseObject {
  // The two statuses differ so that a test can see which operation's visit method ran: 202 here,
  // 204 for the other.
  Status VisitGetAllActionsResponse(http::Context& w) const override { return WriteEmpty(w, 202); }
  Status VisitGetActionsResponse(http::Context& w) const override { return WriteEmpty(w, 204); }
};

// Records every call and answers with what the test set.
struct RecordingFake {
  // Grows over all requests served with the same fake, so a test that reuses one compares against
  // an earlier size.
  std::vector<GetAllActionsRequestObject> calls;
  // Left unset, it holds neither a response nor an error, which the frame answers as 200 with an
  // empty body.
  Reply<GetAllActionsResponseObject> reply;
  Reply<GetAllActionsResponseObject> GetAllActions(const CallContext& ctx,
                                                   GetAllActionsRequestObject request) {
    EXPECT_FALSE(ctx.stop.stop_possible()) << "a request without cancellation never stops";
    calls.push_back(std::move(request));
    // Returns a copy and keeps the member, so one reply can serve several requests, as the
    // middleware test needs.
    return reply;
  }
};

// Chooses the binding step. The two differ on a body without a JSON value: for white space, the
// optional one leaves the body absent and calls the operation, the required one fails with "EOF".
enum class BodyKind { kOptional, kRequired };

// The generated method of the operation, written out.
Status StrictGetAllActions(http::Context& ctx, RecordingFake& ssi, const StrictMiddlewares& mws,
                           std::optional<std::string> search, BodyKind kind) {
  GetAllActionsRequestObject request;
  request.search = std::move(search);
  if (kind == BodyKind::kOptional) {
    // The type name is only text for messages: a body of {} is answered with
    // "expected=[]models.ShortUserDto, got=object".
    VORN_TRY(BindOptionalJson(ctx, request.body, "[]models.ShortUserDto"));
  } else {
    VORN_TRY(BindRequiredJson(ctx, request.body, "[]models.ShortUserDto"));
  }
  // A failed bind has already returned, so neither the middlewares nor the operation see a request
  // that did not decode. The lambda is the innermost handler, which the middlewares wrap; the
  // member pointer at the end writes the response that comes out of them.
  return Dispatch<GetAllActionsResponseObject>(
      ctx, mws, "GetAllActions", std::move(request),
      [&ssi](const CallContext& c, GetAllActionsRequestObject r) {
        return ssi.GetAllActions(c, std::move(r));
      },
      &GetAllActionsResponseObject::VisitGetAllActionsResponse);
}

// Serves one request through the frame's recovery step and error handler.
struct Served {
  int status = 0;
  std::string content_type;
  std::string body;
};

// Builds a fresh app and context for each call, so requests share nothing but what the handler
// captures. The results are copied out before both are destroyed.
Served Serve(const std::function<Status(http::Context&)>& handler, std::string body = "",
             std::string content_type = "application/json", bool send_length = true) {
  http::App app;
  // Faults that escape the handler end in the app's own error handler, so they are answered like
  // returned errors. The lambda drops the text that the recovery step would report.
  app.Use(http::Recovery([](std::string_view) {}, app.GetErrorHandler()));
  app.POST("/core/actions/all", handler);
  http::Request req;
  req.method = "POST";
  req.path = req.target = "/core/actions/all";
  // An empty string means no Content-Type header at all, not a header with an empty value.
  if (!content_type.empty()) req.headers.Set("Content-Type", content_type);
  // The size has to be read here, before the body is moved into the request below.
  if (send_length) req.headers.Set("Content-Length", std::to_string(body.size()));
  // Only the header says chunked; the body is passed on without chunk framing. The point is a
  // request whose length is not announced.
  if (!send_length) req.headers.Set("Transfer-Encoding", "chunked");
  req.body = std::move(body);
  http::Context ctx(std::move(req));
  app.Serve(ctx);
  // A handler that wrote nothing leaves the response uncommitted; that is reported as 200, which
  // is what the "neither" case expects.
  return {ctx.Committed() ? ctx.Resp().status : 200, ctx.Resp().headers.Get("Content-Type"),
          ctx.Resp().body};
}

// Each case is served once. It expects either one recorded call, with the right kind of body, or
// no call and a 400 answer that names the binding error.
TEST(StrictFrameTest, BodyStepsDecideWhetherTheOperationIsCalled) {
  struct Case {
    std::string name;
    BodyKind kind;
    std::string body;
    bool send_length;
    std::string content_type;
    // Selects the checks: at 0 the answer is compared and `users` is ignored, at 1 it is the other
    // way round.
    int calls;
    std::optional<size_t> users;  // the body the operation got; nullopt: absent
    std::string answer;           // the 400 message when not called
  };
  const std::string kJson = "application/json";
  // Content-Length 0 reaches the operation even when the body is required, with a present list of
  // 0 users and no Content-Type asked for. Input that never starts gives "EOF", input cut short
  // after "[" gives "unexpected EOF". The media type case sends a valid [], so nothing but the
  // header can be the cause of its refusal.
  const std::vector<Case> cases = {
      {"optional, no body", BodyKind::kOptional, "", true, "", 1, 0, ""},
      {"optional, white space", BodyKind::kOptional, "  ", true, kJson, 1, std::nullopt, ""},
      {"optional, chunked and empty", BodyKind::kOptional, "", false, kJson, 1, std::nullopt, ""},
      {"optional, two users", BodyKind::kOptional, R"([{"login":"a"},{"LOGIN":"b"}])", true, kJson,
       1, 2, ""},
      {"optional, cut short", BodyKind::kOptional, "[", true, kJson, 0, 0,
       R"({"message":"unexpected EOF"})"},
      {"optional, object", BodyKind::kOptional, "{}", true, kJson, 0, 0,
       R"({"message":"Unmarshal type error: expected=[]models.ShortUserDto, got=object, field=, offset=1"})"},
      {"optional, wrong media type", BodyKind::kOptional, "[]", true, "text/plain", 0, 0,
       R"({"message":"Unsupported Media Type"})"},
      {"required, no body", BodyKind::kRequired, "", true, "", 1, 0, ""},
      {"required, white space", BodyKind::kRequired, " ", true, kJson, 0, 0,
       R"({"message":"EOF"})"},
      {"required, chunked and empty", BodyKind::kRequired, "", false, kJson, 0, 0,
       R"({"message":"EOF"})"},
  };
  for (const Case& c : cases) {
    RecordingFake fake;
    Served s =
        Serve([&](http::Context& ctx) { return StrictGetAllActions(ctx, fake, {}, "x", c.kind); },
              c.body, c.content_type, c.send_length);
    // An assertion that ends the test, because calls[0] is read further down and a wrong count
    // would read past the vector.
    ASSERT_EQ(static_cast<int>(fake.calls.size()), c.calls) << c.name;
    if (c.calls == 0) {
      EXPECT_EQ(s.status, 400) << c.name;
      EXPECT_EQ(s.body, c.answer + "\n") << c.name;
      continue;
    }
    EXPECT_EQ(fake.calls[0].search, "x") << c.name;
    EXPECT_EQ(fake.calls[0].body.has_value(), c.users.has_value()) << c.name;
    // A failed EXPECT does not stop the test, so presence is checked again before the body is
    // dereferenced.
    if (c.users && fake.calls[0].body) {
      EXPECT_EQ(fake.calls[0].body->size(), *c.users) << c.name;
    }
    EXPECT_EQ(s.status, 200) << c.name << ": neither response nor error";
    EXPECT_EQ(s.body, "") << c.name;
  }
}

TEST(StrictFrameTest, ResultsAndWriters) {
  Record full;
  full.text = "<a> & <b>";
  full.list = std::vector<std::int64_t>{1, 2};
  Record nan;
  nan.ratio = std::numeric_limits<double>::quiet_NaN();
  GetAllActions200ListResponse absent_list;
  GetAllActions200ListResponse empty_list;
  // Makes the list present with no elements, in contrast to absent_list, where the optional itself
  // is empty.
  empty_list.list.emplace();

  struct Case {
    std::string name;
    Reply<GetAllActionsResponseObject> reply;
    Served want;
  };
  const std::vector<Case> cases = {
      {"JSON 200",
       GetAllActions200JSONResponse(full),
       {200, "application/json",
        R"({"text":"\u003ca\u003e \u0026 \u003cb\u003e","list":[1,2]})"
        "\n"}},
      {"record without members", GetAllActions200JSONResponse(), {200, "application/json", "{}\n"}},
      {"absent list", absent_list, {200, "application/json", "null\n"}},
      {"empty list", empty_list, {200, "application/json", "[]\n"}},
      {"empty 200", GetAllActions200Response(), {200, "", ""}},
      {"empty 500", GetAllActions500Response(), {500, "", ""}},
      {"error alone",
       Error("broker not found"),
       {400, "application/json",
        R"({"message":"broker not found"})"
        "\n"}},
      {"error with a response",
       Reply<GetAllActionsResponseObject>::WithError(GetAllActions500Response(), Error("boom")),
       {400, "application/json",
        R"({"message":"boom"})"
        "\n"}},
      {"HTTP error keeps its message",
       Fail(http::HttpError(404, "gone")),
       {400, "application/json",
        R"({"message":"gone"})"
        "\n"}},
      {"encoding fails before anything is written",
       GetAllActions200JSONResponse(nan),
       {400, "application/json",
        R"({"message":"json: unsupported value: NaN"})"
        "\n"}},
      {"neither", Reply<GetAllActionsResponseObject>(), {200, "", ""}},
      {"an object of two operations answers as this one's",
       BothOperationsResponse(),
       {202, "", ""}},
      {"a shared object of the operation",
       std::shared_ptr<const GetAllActionsResponseObject>(
           std::make_shared<GetAllActions500Response>()),
       {500, "", ""}},
  };
  for (const Case& c : cases) {
    RecordingFake fake;
    fake.reply = c.reply;
    Served s = Serve([&](http::Context& ctx) {
      return StrictGetAllActions(ctx, fake, {}, std::nullopt, BodyKind::kOptional);
    });
    EXPECT_EQ(fake.calls.size(), 1u) << c.name;
    EXPECT_EQ(s.status, c.want.status) << c.name;
    EXPECT_EQ(s.content_type, c.want.content_type) << c.name;
    EXPECT_EQ(s.body, c.want.body) << c.name;
  }
}

// Checks the order of wrapping, then what happens when a middleware replaces the response or the
// request with something of another type.
TEST(StrictFrameTest, MiddlewaresWrapInOrderAndSeeTheOperationId) {
  RecordingFake fake;
  fake.reply = GetAllActions200Response();
  std::vector<std::string> trace;
  auto named = [&trace](std::string label) -> StrictMiddlewareFunc {
    return [&trace, label](StrictHandlerFunc next, std::string_view op) -> StrictHandlerFunc {
      // Copied because the handler returned below runs after this function has ended, when the
      // text behind the view need not exist any more.
      std::string id(op);
      return [&trace, label, id, next](http::Context& c, std::any req) {
        trace.push_back(label + " " + id);
        // The pointer form of any_cast gives null on another type instead of throwing, so this
        // checks that the request travels as exactly the operation's request type.
        EXPECT_NE(std::any_cast<GetAllActionsRequestObject>(&req), nullptr);
        return next(c, std::move(req));
      };
    };
  };
  // A wraps the operation first and B wraps the result, so B is outermost: one request leaves "B
  // GetAllActions", then "A GetAllActions" in the trace.
  StrictMiddlewares mws = {named("A"), named("B")};
  // The second round shows that the wrapping does not pile up: each request adds two entries to
  // the trace, four in all.
  for (int i = 0; i < 2; ++i) {
    Served s = Serve([&](http::Context& ctx) {
      return StrictGetAllActions(ctx, fake, mws, std::nullopt, BodyKind::kOptional);
    });
    EXPECT_EQ(s.status, 200);
  }
  EXPECT_EQ(trace, (std::vector<std::string>{"B GetAllActions", "A GetAllActions",
                                             "B GetAllActions", "A GetAllActions"}))
      << "the last of the list runs first, on every call";

  // A body that fails to bind stops before any middleware.
  trace.clear();
  // The body "x" is not JSON, so BindRequiredJson fails before Dispatch is reached.
  Served bad = Serve(
      [&](http::Context& ctx) {
        return StrictGetAllActions(ctx, fake, mws, std::nullopt, BodyKind::kRequired);
      },
      "x");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(trace.empty());

  // A middleware that swaps the response or the request.
  StrictMiddlewares swap_response = {
      [](StrictHandlerFunc next, std::string_view) -> StrictHandlerFunc {
        return [next](http::Context& c, std::any req) {
          StrictOutcome out = next(c, std::move(req));
          // The response slot takes a value of any type, so the mismatch shows only at run time,
          // when the frame looks for this operation's response object.
          out.response = std::string("not a response object");
          return out;
        };
      }};
  Served swapped = Serve([&](http::Context& ctx) {
    return StrictGetAllActions(ctx, fake, swap_response, std::nullopt, BodyKind::kOptional);
  });
  EXPECT_EQ(swapped.status, 400);
  // A search limited to position 0 tests for a prefix. The text stops at "std::" because the rest
  // of the string type's name differs between standard libraries.
  EXPECT_EQ(swapped.body.rfind(R"({"message":"unexpected response type: std::)", 0), 0u)
      << swapped.body;

  // A middleware that answers with a response object of its own: the operation's is written,
  // another operation's is refused with its type.
  struct Substitute {
    std::string name;
    // Held by the base that all operations share, so the frame has to find the operation's own
    // interface at run time.
    std::shared_ptr<const StrictResponse> response;
    int status;
    // Compared as a prefix; an empty one matches any body, so those rows rest on the status.
    std::string body_start;
  };
  // BothOperationsResponse contains two StrictResponse bases, one through each interface, so a
  // direct conversion to the base would be ambiguous. Going through GetActionsResponseObject picks
  // one, and the expected 202 shows that the frame still gets from there to the interface of
  // GetAllActions.
  const std::vector<Substitute> substitutes = {
      {"the operation's", std::make_shared<GetAllActions500Response>(), 500, ""},
      {"another operation's", std::make_shared<GetActions204Response>(), 400,
       R"({"message":"unexpected response type: vorn::api::(anonymous namespace)::GetActions204Response"})"},
      {"one of both operations",
       std::shared_ptr<const GetActionsResponseObject>(std::make_shared<BothOperationsResponse>()),
       202, ""},
  };
  for (const Substitute& sub : substitutes) {
    StrictMiddlewares answer_instead = {
        [&sub](StrictHandlerFunc next, std::string_view) -> StrictHandlerFunc {
          return [&sub, next](http::Context& c, std::any req) {
            // The operation still runs and its reply is built; only the outcome is exchanged
            // afterwards.
            StrictOutcome out = next(c, std::move(req));
            out.response = sub.response;
            return out;
          };
        }};
    Served answered = Serve([&](http::Context& ctx) {
      return StrictGetAllActions(ctx, fake, answer_instead, std::nullopt, BodyKind::kOptional);
    });
    EXPECT_EQ(answered.status, sub.status) << sub.name;
    EXPECT_EQ(answered.body.rfind(sub.body_start, 0), 0u) << sub.name << ": " << answered.body;
  }

  StrictMiddlewares swap_request = {
      [](StrictHandlerFunc next, std::string_view) -> StrictHandlerFunc {
        // Drops the real request and passes an int on, so the innermost step finds a type that it
        // cannot hand to the operation.
        return [next](http::Context& c, std::any) { return next(c, std::any(42)); };
      }};
  // The fake already holds the calls of the earlier requests, so the check is that the count stays
  // the same, not that it is zero.
  size_t before = fake.calls.size();
  Served faulty = Serve([&](http::Context& ctx) {
    return StrictGetAllActions(ctx, fake, swap_request, std::nullopt, BodyKind::kOptional);
  });
  EXPECT_EQ(faulty.status, 400) << "an internal fault, answered by the recovery step";
  EXPECT_EQ(faulty.body, R"({"message":"GetAllActions: unexpected request type: int"})"
                         "\n");
  EXPECT_EQ(fake.calls.size(), before);
}

TEST(StrictFrameTest, MultipartBodyIsTheReaderBeforeItsFirstPart) {
  struct Case {
    std::string content_type;
    std::string error;  // "" for a reader
  };
  // The first case has the wrong media type, the second lacks the boundary. The third is accepted
  // although its subtype is mixed and its letter case unusual.
  for (const Case& c : {Case{"application/json", "request Content-Type isn't multipart/form-data"},
                        Case{"multipart/form-data", "no multipart boundary param in Content-Type"},
                        Case{"Multipart/MIXED; boundary=zz", ""}}) {
    std::shared_ptr<http::MultipartReader> reader;
    // With boundary zz, "--zz" opens the part, the blank line ends its empty header block and
    // "--zz--" closes the body, which leaves "part" as the data. The handler fetches the part
    // itself, so binding must not have consumed it.
    Served s = Serve(
        [&](http::Context& ctx) -> Status {
          VORN_TRY(BindMultipart(ctx, reader));
          VORN_ASSIGN_OR_RETURN(auto part, reader->NextPart());
          return ctx.String(200, part ? std::string(part->Data()) : "none");
        },
        "--zz\r\n\r\npart\r\n--zz--", c.content_type);
    if (!c.error.empty()) {
      EXPECT_EQ(s.body, R"({"message":")" + c.error + "\"}\n");
      continue;
    }
    EXPECT_EQ(s.status, 200);
    EXPECT_EQ(s.body, "part") << "nothing of the body was read before";
  }
}

}  // namespace
}  // namespace vorn::api
