// The REST request client through the running backend: a request saved in a collection, read in
// its full view, sent to a loopback server, its response saved, listed and removed with it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "internal/platform/http/http.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "tests/support/backend.hpp"
#include "tests/support/expanding_documents.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

class BackendRestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_app_.GET("/hello", [](http::Context& c) { return c.String(200, "hello"); });
    target_app_.GET("/fail", [](http::Context& c) { return c.String(500, "down"); });
    // The query parameters each call of /search had.
    target_app_.GET("/search", [this](http::Context& c) {
      std::string query;
      for (const char* key : {"q", "a", "b", "c d"}) {
        if (auto v = c.QueryParam(key)) query += std::string(key) + "=" + *v + ";";
      }
      std::lock_guard<std::mutex> lock(searched_mu_);
      searched_.push_back(query);
      return c.String(200, "found");
    });
    http::ServerOptions o;
    o.port = "0";
    target_ = std::make_unique<http::Server>(target_app_, o);
    ASSERT_TRUE(target_->Listen());
    target_->Start();
    ASSERT_TRUE(backend_.Start()) << backend_.Err();
    std::string me = Sql(backend_.DbPath(), "SELECT id FROM users WHERE login = 'vorn-user'");
    ASSERT_FALSE(me.empty());
    Sql(backend_.DbPath(),
        "INSERT INTO http_collections (name, author_id) VALUES ('mine', " + me + ")");
    Sql(backend_.DbPath(), "INSERT INTO http_collections (name, author_id) VALUES ('theirs', 99)");
    mine_ = Sql(backend_.DbPath(), "SELECT id FROM http_collections WHERE name = 'mine'");
    theirs_ = Sql(backend_.DbPath(), "SELECT id FROM http_collections WHERE name = 'theirs'");
    Sql(backend_.DbPath(), "INSERT INTO user_http_collections (user_id, collection_id) VALUES (" +
                               me + ", " + mine_ + ")");
  }
  void TearDown() override {
    EXPECT_EQ(backend_.Stop(), 0);
    (void)target_->Shutdown(5s);
  }
  HttpAnswer Call(const std::string& method, const std::string& target,
                  const std::string& body = "") {
    return JsonCall(backend_.Port(), method, target, body);
  }
  std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(target_->Port()) + path;
  }

  http::App target_app_;
  std::unique_ptr<http::Server> target_;
  Backend backend_{VORN_BINARY};
  std::string mine_, theirs_;
  std::mutex searched_mu_;
  std::vector<std::string> searched_;
};

TEST_F(BackendRestTest, ARequestIsSavedSentAndItsResponseStored) {
  auto added = Call("POST", "/core/rest/requests/" + mine_,
                    R"({"name":"ping","url":")" + Url("/hello") +
                        R"(","authorization":{"type":"BEARER","token":"tok-123"}})");
  ASSERT_EQ(added.status, 200) << added.body;
  std::string id = Member(added.body, "id");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(Sql(backend_.DbPath(), "SELECT instr(authorization, 'tok-123') FROM http_requests"),
            "0");

  auto view = Call("GET", "/core/rest/request/" + id);
  ASSERT_EQ(view.status, 200) << view.body;
  EXPECT_EQ(view.body.rfind(R"({"type":"REQUEST","path":"/","id":)" + id + R"(,"name":"ping",)", 0),
            0u)
      << view.body;
  EXPECT_NE(view.body.find(R"("settings":{"ssl":{"SSLEnabled":false,"useServerCipherSuite":false,)"
                           R"("protocolsDisabled":[],"cipherSuites":[]},"redirect":)"
                           R"({"allowAutomaticallyRedirects":true,"maxNumbersOfRedirect":50},)"
                           R"("urlEncodingEnabled":true,"requestTimeout":0,)"
                           R"("enableStrictHttpParser":false},"internal":false,"params":[],)"),
            std::string::npos)
      << view.body;
  EXPECT_NE(view.body.find(R"("hasSavedResponses":null,"scripts":null})"), std::string::npos);

  auto sent = Call("POST", "/core/rest/request", R"({"url":")" + Url("/hello") + R"("})");
  ASSERT_EQ(sent.status, 200) << sent.body;
  EXPECT_EQ(Member(sent.body, "status"), "200");
  EXPECT_NE(sent.body.find(R"("body":"aGVsbG8=")"), std::string::npos) << sent.body;
  auto remote_fail = Call("POST", "/core/rest/request", R"({"url":")" + Url("/fail") + R"("})");
  EXPECT_EQ(remote_fail.status, 200);
  EXPECT_EQ(Member(remote_fail.body, "status"), "500");

  auto saved = Call("POST", "/core/rest/" + id + "/response",
                    R"({"name":"first","response":)" + sent.body + "}");
  ASSERT_EQ(saved.status, 200) << saved.body;
  std::string response_id = Member(saved.body, "id");
  auto listed = Call("GET", "/core/rest/" + id + "/response");
  EXPECT_EQ(listed.body, R"([{"id":)" + response_id +
                             R"(,"name":"first"}])"
                             "\n");
  auto read = Call("GET", "/core/rest/response/" + response_id);
  EXPECT_NE(read.body.find(R"("body":"aGVsbG8=")"), std::string::npos) << read.body;

  auto copied = Call("POST", "/core/rest/request/copy/" + id);
  EXPECT_EQ(copied.status, 200);
  EXPECT_EQ(Sql(backend_.DbPath(), "SELECT name FROM http_requests ORDER BY id DESC LIMIT 1"),
            "ping (1)");
  EXPECT_EQ(Sql(backend_.DbPath(), "SELECT COUNT(*) FROM http_responses_request"), "2");

  EXPECT_EQ(Call("DELETE", "/core/rest/request/" + id).status, 200);
  EXPECT_EQ(Sql(backend_.DbPath(),
                "SELECT COUNT(*) FROM http_responses_request WHERE request_id = " + id),
            "0");
  auto gone = Call("GET", "/core/rest/response/" + response_id);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(backend_.Err().find("tok-123"), std::string::npos);
}

TEST_F(BackendRestTest, RoutesAnswerTheirInputAndServiceErrors) {
  struct Case {
    std::string method, target, body;
    int status;
    std::string answer;
  } cases[] = {
      {"GET", "/core/rest/requests/abc", "", 400, R"({"error":"invalid collectionId"})"},
      {"POST", "/core/rest/request/multiple", "{}", 400, R"({"error":"invalid iterations"})"},
      {"POST", "/core/rest/request", "{}", 400,
       R"({"error":"request send error: url is required"})"},
      {"POST", "/core/rest/request", "{not json", 400, R"({"error":"invalid request body"})"},
      {"PUT", "/core/rest/requests", "{}", 500, R"({"error":"internal error"})"},
      {"DELETE", "/core/rest/99999", "", 404, R"({"error":"response not found"})"},
      {"GET", "/core/rest/request/99999", "", 404, R"({"error":"request not found"})"},
      {"GET", "/core/rest/requests/" + theirs_, "", 403, R"({"error":"not allowed"})"},
      {"GET", "/core/rest/requests/424242", "", 404, R"({"error":"collection not found"})"},
      {"POST", "/core/rest/requests/" + mine_ + "?path=/nowhere", "{}", 400,
       R"({"error":"invalid path"})"},
      {"PATCH", "/core/rest/v1/request/1?collectionId=1&targetParentId=x", "", 400,
       R"({"error":"invalid targetParentId"})"},
  };
  for (const auto& c : cases) {
    auto a = Call(c.method, c.target, c.body);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target << " " << a.body;
    EXPECT_EQ(a.body.substr(0, a.body.find_last_not_of('\n') + 1), c.answer)
        << c.method << " " << c.target;
  }

  auto once = Call("POST", "/core/rest/request/multiple?iterations=0",
                   R"({"url":")" + Url("/hello") + R"("})");
  EXPECT_EQ(once.status, 200);
  EXPECT_EQ(once.body.front(), '[');
  EXPECT_EQ(once.body.find("},{"), std::string::npos);

  auto added = Call("POST", "/core/rest/requests/" + mine_, R"({"name":"v"})");
  std::string id = Member(added.body, "id");
  auto stale = Call("PUT", "/core/rest/requests",
                    R"({"id":)" + id + R"(,"type":"REQUEST","updated":"2000-01-01T00:00:00Z"})");
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body.substr(0, stale.body.find_last_not_of('\n') + 1),
            R"({"error":"deprecated request version"})");
}

TEST_F(BackendRestTest, CollectionsAndFoldersRoutes) {
  auto made = Call("POST", "/core/rest/collections", R"({"name":"  Team  ","description":"d"})");
  ASSERT_EQ(made.status, 200) << made.body;
  std::string cid = Member(made.body, "id");
  EXPECT_EQ(Member(made.body, "name"), "\"Team\"");
  EXPECT_EQ(Call("POST", "/core/rest/collections", R"({"name":"   "})").body,
            "{\"error\":\"collection name is required\"}\n");

  auto folder = Call("POST", "/core/rest/folders/" + cid + "?path=/");
  ASSERT_EQ(folder.status, 200) << folder.body;
  EXPECT_NE(folder.body.find(R"("name":"New Folder","path":null,"type":"FOLDER")"),
            std::string::npos)
      << folder.body;
  std::string fid = Member(folder.body, "id");
  auto nested = Call("POST", "/core/rest/v1/folders/" + cid + "?parentId=" + fid);
  EXPECT_NE(nested.body.find(R"("path":"/New Folder")"), std::string::npos) << nested.body;
  auto root_request = Call("POST", "/core/rest/requests/" + cid,
                           R"({"name":"r","method":"PUT","url":"http://x/r",)"
                           R"("body":{"type":"RAW","content":"body-of-the-request"},)"
                           R"("headers":[{"key":"X-H","value":"header-of-the-request"}]})");
  ASSERT_EQ(root_request.status, 200) << root_request.body;

  // The list names each request of a collection's root; its content comes with the request.
  auto list = Call("GET", "/core/rest/collections");
  EXPECT_NE(list.body.find(R"("content":[{"collection":)" + cid), std::string::npos) << list.body;
  EXPECT_NE(list.body.find(R"("empty":false)"), std::string::npos);
  EXPECT_NE(list.body.find(R"("method":"PUT","name":"r")"), std::string::npos) << list.body;
  EXPECT_NE(list.body.find(R"("url":"http://x/r")"), std::string::npos) << list.body;
  for (const char* content : {"body-of-the-request", "header-of-the-request"}) {
    EXPECT_EQ(list.body.find(content), std::string::npos) << list.body;
    EXPECT_NE(Call("GET", "/core/rest/folders/" + cid + "?path=/").body.find(content),
              std::string::npos);
  }

  struct Case {
    std::string method, target;
    int status;
    std::string answer;
  } cases[] = {
      {"GET", "/core/rest/collections?type=personal", 400,
       R"({"error":"invalid collection type"})"},
      {"GET", "/core/rest/folders/" + cid, 400, R"({"error":"invalid path"})"},
      {"GET", "/core/rest/v1/folders/" + cid + "?folderId=x", 400,
       R"({"error":"invalid folderId"})"},
      {"PUT", "/core/rest/folders/" + cid + "/" + fid + "/rename/a%2Fb", 400,
       R"({"error":"invalid folder name"})"},
      {"PATCH", "/core/rest/folders/" + cid + "/" + fid + "?targetPath=/New%20Folder/New%20Folder",
       400, R"({"error":"invalid path"})"},
      {"DELETE", "/core/rest/folders/" + cid + "/" + fid, 409,
       R"({"error":"folder has bindings"})"},
      {"DELETE", "/core/rest/collections/abc", 400, R"({"error":"invalid id"})"},
      {"DELETE", "/core/rest/collections/" + cid, 409, R"({"error":"collection has bindings"})"},
      {"DELETE", "/core/rest/collections/" + theirs_, 403, R"({"error":"not allowed"})"},
  };
  for (const auto& c : cases) {
    auto a = Call(c.method, c.target);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target << " " << a.body;
    EXPECT_EQ(a.body.substr(0, a.body.find_last_not_of('\n') + 1), c.answer)
        << c.method << " " << c.target;
  }
  auto root = Call("GET", "/core/rest/folders/" + cid + "?path=/");
  EXPECT_EQ(root.body.find(R"([{"collection":)"), 0u) << root.body;
  EXPECT_NE(root.body.find(R"("type":"REQUEST")"), std::string::npos);

  EXPECT_EQ(Call("DELETE", "/core/rest/collections/" + cid + "?forceDelete=true").status, 200);
  EXPECT_EQ(Sql(backend_.DbPath(), "SELECT COUNT(*) FROM http_folders"), "0");
  EXPECT_EQ(
      Sql(backend_.DbPath(), "SELECT COUNT(*) FROM http_requests WHERE collection_id = " + cid),
      "0");
}

// A multipart form with the file field "source".
std::string SourceForm(const std::string& content) {
  return "--b0und\r\nContent-Disposition: form-data; name=\"source\"; filename=\"c.json\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n" +
         content + "\r\n--b0und--\r\n";
}

TEST_F(BackendRestTest, CollectionsAreImportedAndExportedInEveryFormat) {
  auto upload = [&](const std::string& query, const std::string& content) {
    auto a = HttpRequest(backend_.Port(), "POST", "/core/rest/collections/import" + query,
                         SourceForm(content),
                         {"Content-Type: multipart/form-data; boundary=b0und"});
    return a ? *a : HttpAnswer{};
  };
  const std::string postman =
      R"({"info":{"name":"From Postman"},"item":[{"name":"Api","item":[{"name":"who",)"
      R"("request":{"method":"GET","url":"https://api.example.com/users/{id}?x=1",)"
      R"("header":[{"key":"X-Off","value":"1","disabled":true}],)"
      R"("auth":{"type":"bearer","bearer":[{"key":"token","value":"tok-secret-9"}]},)"
      R"("body":{"mode":"raw","raw":"{\"a\":1}"}}}]},{"name":"top","request":{"url":"/x"}}]})";
  auto made = upload("?type=POSTMAN&collectionName=Imported", postman);
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_NE(made.body.find(R"("name":"Imported")"), std::string::npos) << made.body;
  EXPECT_NE(made.body.find(R"("skippedRequests":0)"), std::string::npos) << made.body;
  std::string cid = Sql(backend_.DbPath(), "SELECT id FROM http_collections WHERE name = 'Imported'");
  EXPECT_NE(made.body.find(R"("id":)" + cid + ","), std::string::npos) << made.body;
  EXPECT_EQ(Sql(backend_.DbPath(), "SELECT path FROM http_requests WHERE name = 'who'"), "/Api");

  auto exported = Call("GET", "/core/rest/collections/" + cid + "/export?type=POSTMAN");
  ASSERT_EQ(exported.status, 200) << exported.body;
  EXPECT_EQ(exported.body.rfind(R"({"info":{"_postman_id":"","_exporter_id":"vorn-rest",)", 0), 0u);
  EXPECT_NE(exported.body.find(R"("disabled":true)"), std::string::npos) << exported.body;
  EXPECT_EQ(exported.body.find("tok-secret-9"), std::string::npos);
  auto with_secrets =
      Call("GET", "/core/rest/collections/" + cid + "/export?type=POSTMAN&includeSecrets=true");
  EXPECT_NE(with_secrets.body.find("tok-secret-9"), std::string::npos);

  // The own format back in: the same folders and requests in a second collection.
  auto own = Call("GET", "/core/rest/collections/" + cid + "/export?type=VORN&includeSecrets=1");
  ASSERT_EQ(own.status, 200);
  auto again = upload("?type=VORN", own.body);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_NE(again.body.find(R"("name":"Imported")"), std::string::npos);
  EXPECT_EQ(Sql(backend_.DbPath(), "SELECT COUNT(*) FROM http_requests WHERE name = 'who' AND "
                                   "path = '/Api' AND instr(url, '{id}') > 0"),
            "2");

  // OpenAPI: the document itself (a JSON object, or YAML text; never the text quoted as a JSON
  // string), valid for an OpenAPI validator and imported back.
  std::string dir = backend_.Dir();
  std::vector<std::string> files;
  for (std::string format : {"JSON", "YAML"}) {
    auto doc = Call("GET", "/core/rest/collections/" + cid + "/export?type=OPENAPI&format=" + format);
    ASSERT_EQ(doc.status, 200) << doc.body;
    if (format == "JSON") {
      auto parsed = json::Parse(doc.body);
      ASSERT_TRUE(parsed && parsed->is_object()) << doc.body;
    } else {
      ASSERT_EQ(doc.body.rfind("openapi:", 0), 0u) << doc.body;
    }
    files.push_back(dir + "/exported-" + format + (format == "JSON" ? ".json" : ".yaml"));
    std::ofstream(files.back()) << doc.body;
    auto back = upload("?type=OPENAPI", doc.body);
    EXPECT_EQ(back.status, 200) << back.body;
  }
  if (std::string(VORN_OPENAPI_VALIDATOR).empty()) {
    GTEST_SKIP() << "no OpenAPI validator in this build (node and npm are needed)";
  }
  std::vector<std::string> argv{VORN_NODE, VORN_OPENAPI_VALIDATOR};
  argv.insert(argv.end(), files.begin(), files.end());
  Process check = Process::Start(argv, dir);
  auto status = check.Wait(std::chrono::seconds(60));
  EXPECT_EQ(status, 0) << check.Out() << check.Err();
  EXPECT_EQ(backend_.Err().find("tok-secret-9"), std::string::npos);
}

TEST_F(BackendRestTest, EveryOpenApiExportPassesAValidator) {
  if (std::string(VORN_OPENAPI_VALIDATOR).empty()) {
    GTEST_SKIP() << "no OpenAPI validator in this build (node and npm are needed)";
  }
  auto upload = [&](const std::string& query, const std::string& content) {
    auto a = HttpRequest(backend_.Port(), "POST", "/core/rest/collections/import" + query,
                         SourceForm(content),
                         {"Content-Type: multipart/form-data; boundary=b0und"});
    return a ? *a : HttpAnswer{};
  };
  auto testdata = [](const std::string& name) {
    std::ifstream in(std::string(VORN_SOURCE_DIR) + "/internal/core/service/rest/parser/testdata/" +
                     name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Collections made from OpenAPI documents as they come, and one whose URLs begin with
  // variables, every body kind among its requests.
  const std::string variables =
      R"({"info":{"name":"Variables"},"item":[{"name":"Auth","item":[)"
      R"({"name":"login","request":{"method":"POST","url":"{{baseUrl}}/auth/login",)"
      R"("header":[{"key":"Content-Type","value":"application/json"}],)"
      R"("body":{"mode":"raw","raw":"{\"user\":\"{{user}}\"}"}}},)"
      R"({"name":"form","request":{"method":"PUT","url":"{{baseUrl}}/auth/form?next={{next}}",)"
      R"("body":{"mode":"urlencoded","urlencoded":[{"key":"a","value":"1"}]}}}]},)"
      R"({"name":"upload","request":{"method":"POST","url":"{{host}}:{{port}}/files/{{fileId}}",)"
      R"("body":{"mode":"formdata","formdata":[{"key":"f","type":"file","src":"/tmp/a.txt"},)"
      R"({"key":"t","type":"text","value":"x"}]}}},)"
      R"({"name":"raw","request":{"method":"PATCH","url":"https://{{tenant}}.example.com/blob",)"
      R"("body":{"mode":"file","file":{"content":"aGVsbG8="}}}},)"
      R"({"name":"root","request":{"method":"GET","url":"{{baseUrl}}"}},)"
      R"({"name":"root again","request":{"method":"GET","url":"{{baseUrl}}",)"
      R"("auth":{"type":"basic","basic":[{"key":"username","value":"u"}]}}},)"
      R"({"name":"relative","request":{"method":"DELETE","url":"users/:id"}},)"
      R"({"name":"odd","request":{"method":"GET","url":"{{baseUrl}}/odd/{{}}/{x/y}/{"}}]})";
  const struct {
    std::string query, content;
  } sources[] = {
      {"?type=OPENAPI", testdata("openapi_pets.yaml")},
      {"?type=OPENAPI", testdata("openapi_tasks.json")},
      {"?type=POSTMAN", variables},
      {"?type=OPENAPI", testdata("swagger_store.json")},
      {"?type=POSTMAN", testdata("postman_v20_billing.json")},
  };
  std::string dir = backend_.Dir();
  std::vector<std::string> files;
  for (const auto& src : sources) {
    auto made = upload(src.query, src.content);
    ASSERT_EQ(made.status, 200) << made.body;
    auto answer = json::Parse(made.body);
    ASSERT_TRUE(answer && answer->Find("id")) << made.body;
    const std::string id = answer->Find("id")->text();
    for (std::string format : {"JSON", "YAML"}) {
      auto doc =
          Call("GET", "/core/rest/collections/" + id + "/export?type=OPENAPI&format=" + format);
      ASSERT_EQ(doc.status, 200) << doc.body;
      ASSERT_FALSE(doc.body.empty() || doc.body[0] == '"') << doc.body;
      files.push_back(dir + "/collection-" + id + (format == "JSON" ? ".json" : ".yaml"));
      std::ofstream(files.back()) << doc.body;
    }
  }
  std::vector<std::string> argv{VORN_NODE, VORN_OPENAPI_VALIDATOR};
  argv.insert(argv.end(), files.begin(), files.end());
  Process check = Process::Start(argv, dir);
  auto status = check.Wait(std::chrono::seconds(60));
  EXPECT_EQ(status, 0) << check.Out() << check.Err();
}

// An exported Postman collection run by an independent runner sends what the requests hold:
// the URL's query, the enabled parameter rows, none of the disabled ones.
TEST_F(BackendRestTest, AnExportedPostmanCollectionRunsWithItsQueryParameters) {
  if (std::string(VORN_POSTMAN_RUNNER).empty()) {
    GTEST_SKIP() << "no Postman collection runner in this build (node and npm are needed)";
  }
  auto made = Call("POST", "/core/rest/requests/" + mine_,
                   R"({"name":"search","method":"GET","url":")" + Url("/search?q=cats") +
                       R"(","httpParams":[{"key":"a","value":"1","enabled":true},)"
                       R"({"key":"b","value":"2","enabled":false},)"
                       R"({"key":"c d","value":"x&y","enabled":true}]})");
  ASSERT_EQ(made.status, 200) << made.body;
  auto doc = Call("GET", "/core/rest/collections/" + mine_ + "/export?type=POSTMAN");
  ASSERT_EQ(doc.status, 200) << doc.body;
  const std::string file = backend_.Dir() + "/exported.postman.json";
  std::ofstream(file) << doc.body;
  Process run = Process::Start({VORN_NODE, VORN_POSTMAN_RUNNER, "run", file, "--reporters", "cli",
                                "--bail", "--timeout-request", "5000"},
                               backend_.Dir());
  EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.Out() << run.Err();
  std::lock_guard<std::mutex> lock(searched_mu_);
  EXPECT_EQ(searched_, std::vector<std::string>{"q=cats;a=1;c d=x&y;"}) << run.Out();
}

// The most the backend's resident memory has been, in bytes.
size_t PeakResident(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Small documents that expand without bound are refused or cut, and the backend stays within a
// bound of memory and alive.
TEST_F(BackendRestTest, ImportsOfExpandingDocumentsKeepTheBackendsMemoryBounded) {
  auto upload = [&](const std::string& content) {
    auto a = HttpRequest(
        backend_.Port(), "POST", "/core/rest/collections/import?type=OPENAPI&collectionName=x",
        SourceForm(content), {"Content-Type: multipart/form-data; boundary=b0und"});
    return a ? *a : HttpAnswer{};
  };
  const size_t before = PeakResident(backend_.Pid());
  ASSERT_GT(before, 0u);
  // A thousand aliases of a text of 1 MiB.
  auto refused = upload(AliasedTextYaml(1000));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body,
            "{\"error\":\"openapi: yaml: more than 64 MiB of text once aliases are expanded\"}\n");
  // Schemas that fan out through references: six of 60 properties, each to the next.
  auto cut = upload(FanOutSchemasYaml());
  EXPECT_EQ(cut.status, 200) << cut.body;
  EXPECT_NE(
      cut.body.find(
          R"({"kind":"EXAMPLE","name":"paths./x.post: the generated example is cut at 64 KiB"})"),
      std::string::npos)
      << cut.body;
  const size_t after = PeakResident(backend_.Pid());
  EXPECT_LT(after - before, size_t{320} << 20)
      << "peak resident before " << (before >> 20) << " MiB, after " << (after >> 20) << " MiB";
  EXPECT_EQ(Call("GET", "/core/rest/collections").status, 200);
}

TEST_F(BackendRestTest, ImportAndExportAnswerTheirInputAndContentErrors) {
  auto upload = [&](const std::string& query, const std::string& body) {
    auto a = HttpRequest(backend_.Port(), "POST", "/core/rest/collections/import" + query, body,
                         {"Content-Type: multipart/form-data; boundary=b0und"});
    return a ? *a : HttpAnswer{};
  };
  std::string before = Sql(backend_.DbPath(), "SELECT COUNT(*) FROM http_collections");
  struct Case {
    std::string what;
    HttpAnswer got;
    int status;
    std::string answer;
  } cases[] = {
      {"no source field", upload("?type=VORN", "--b0und--\r\n"), 400,
       R"({"error":"invalid source file"})"},
      {"lower-case type", upload("?type=vorn", SourceForm("{}")), 400,
       R"({"error":"invalid external collection type"})"},
      // A refused document is answered with the reason.
      {"no type", upload("?collectionName=x", SourceForm("{}")), 400,
       R"({"error":"collection type required"})"},
      {"not JSON", upload("?type=POSTMAN&collectionName=x", SourceForm("<xml/>")), 400,
       R"({"error":"Failed to unmarshal postman collection: failed to unmarshal collection )"
       R"(metadata: invalid character '\u003c' looking for beginning of value"})"},
      {"not YAML", upload("?type=OPENAPI&collectionName=x", SourceForm("a: [")), 400,
       R"({"error":"openapi: yaml: line 1: end of sequence flow not found"})"},
      {"external reference",
       upload("?type=OPENAPI&collectionName=x",
              SourceForm("paths: {/x: {get: {requestBody: {$ref: 'other.yaml#/x'}}}}")),
       400, R"({"error":"openapi: external reference \"other.yaml#/x\" is not supported"})"},
      {"no name", upload("?type=VORN", SourceForm("{}")), 400,
       R"({"error":"collection name is required"})"},
      {"not supported", upload("?type=INSOMNIA&collectionName=x", SourceForm("{}")), 400,
       R"({"error":"collection type INSOMNIA is not supported yet"})"},
      {"format", Call("GET", "/core/rest/collections/" + mine_ + "/export?type=VORN&format=YML"),
       400, R"({"error":"invalid document format"})"},
      {"export type", Call("GET", "/core/rest/collections/" + mine_ + "/export?type=Postman"), 400,
       R"({"error":"invalid external collection type"})"},
      {"export id", Call("GET", "/core/rest/collections/x/export?type=VORN"), 400,
       R"({"error":"invalid id"})"},
      {"missing", Call("GET", "/core/rest/collections/999999/export?type=VORN"), 404,
       R"({"error":"collection not found"})"},
      {"not linked", Call("GET", "/core/rest/collections/" + theirs_ + "/export?type=VORN"), 403,
       R"({"error":"not allowed"})"},
      {"export without type", Call("GET", "/core/rest/collections/" + mine_ + "/export"), 500,
       R"({"error":"internal error"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.status, c.status) << c.what << " " << c.got.body;
    EXPECT_EQ(c.got.body.substr(0, c.got.body.find_last_not_of('\n') + 1), c.answer) << c.what;
  }
  EXPECT_EQ(Sql(backend_.DbPath(), "SELECT COUNT(*) FROM http_collections"), before);
  EXPECT_NE(backend_.Err().find("Failed to unmarshal postman collection"), std::string::npos);
}

}  // namespace
}  // namespace vorn::testing
