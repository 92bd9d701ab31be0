// Collections exchanged with documents: export then import gives the same tree for each format,
// documents shaped like the ones users bring are read as they mean, and bad documents store
// nothing.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "internal/core/repository/rest/repositories.hpp"
#include "internal/core/repository/transactions.hpp"
#include "internal/core/service/rest/collections_service.hpp"
#include "internal/core/service/rest/common/json_any.hpp"
#include "internal/core/service/rest/common/paths.hpp"
#include "internal/core/service/rest/folders_service.hpp"
#include "internal/core/service/rest/parser/openapi/openapi_parser.hpp"
#include "internal/core/service/rest/parser/parser.hpp"
#include "internal/core/service/rest/parser/postman/postman_parser.hpp"
#include "internal/core/service/rest/parser/vorn/vorn_parser.hpp"
#include "internal/core/service/rest/request_service.hpp"
#include "internal/core/service/service_test_support.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_writer.hpp"
#include "internal/platform/sql/database.hpp"
#include "internal/platform/yamljson/yaml_json.hpp"
#include "tests/support/expanding_documents.hpp"
#include "tests/support/heap_peak.hpp"

namespace vorn::core::rest {
namespace {

namespace rr = repository::rest;

std::string Testdata(const std::string& name) {
  std::ifstream in(
      std::string(VORN_SOURCE_DIR) + "/internal/core/service/rest/parser/testdata/" + name,
      std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ExchangeTest : public service::WorkspaceTest {
 protected:
  void SetUp() override {
    WorkspaceTest::SetUp();
    requests_repo_ = std::make_shared<rr::RestRequestRepository>(db_);
    folders_repo_ = std::make_shared<rr::RestFoldersRepository>(db_);
    auto responses = std::make_shared<rr::RestResponseRepository>(db_);
    auto links = std::make_shared<rr::UserRestCollectionRepository>(db_);
    collections_ = std::make_shared<CollectionsService>(
        CollectionsRepositories{std::make_shared<rr::RestCollectionRepository>(db_), links,
                                folders_repo_, requests_repo_, responses, users_,
                                std::make_shared<repository::Transactions>(db_)},
        user_, nullptr, *logger_);
    folders_ = std::make_shared<FoldersService>(collections_, folders_repo_, requests_repo_,
                                                responses, users_);
    requests_ = std::make_shared<RequestService>(requests_repo_, responses, collections_, folders_,
                                                 user_, nullptr, *logger_);
    collections_->SetExchange(std::make_shared<parser::RestParser>(
                                  std::make_shared<parser::VornParser>(users_, user_, links),
                                  std::make_shared<parser::OpenApiParser>(users_),
                                  std::make_shared<parser::PostmanParser>()),
                              folders_.get(), requests_.get());
  }

  // A collection with nested folders and a request of every body and authorization kind.
  int64_t Sample() {
    models::CollectionDto c;
    c.name = "Shop";
    c.description = "the shop";
    auto made = collections_->CreateCollection(ctx_, c);
    EXPECT_TRUE(made);
    int64_t id = *made->id;
    for (auto [parent, name] : {std::pair{"/", "Users"}, {"/Users", "Admin"}, {"/", "Orders"}}) {
      EXPECT_TRUE(
          folders_->CreateFolderWithName(ctx_, id, parent, name, "about " + std::string(name)));
    }
    struct R {
      std::string path, name, method, url, auth, body;
    } list[] = {
        {"/", "health", "GET", "https://shop.example.com/health", "", ""},
        {"/Users", "list", "GET", "https://shop.example.com:8443/users?page=1&all",
         R"({"type":"BASIC","username":"ann","password":"pa55"})", ""},
        {"/Users/Admin", "drop", "DELETE", "{{base}}/users/{id}",
         R"({"type":"AWS_SIGNATURE","accessKey":"AKIA1","secretKey":"secret-1","region":"eu",)"
         R"("serviceName":"s3","SessionToken":"sess-1"})",
         R"({"type":"FORM_URLENCODED","params":[{"key":"a","value":"1","description":"d",)"
         R"("enabled":false}]})"},
        {"/Orders", "create", "POST", "https://shop.example.com/orders",
         R"({"type":"BEARER","token":"tok-1"})", R"({"type":"RAW","content":"{\"item\":1}"})"},
        {"/Orders", "upload", "PUT", "https://shop.example.com/upload", "",
         R"({"type":"FORM_DATA","data":[{"type":"TEXT","key":"t","value":"v","description":"",)"
         R"("enabled":true},{"type":"FILE","key":"f","description":"x","enabled":false,)"
         R"("value":{"bytes":"cGljcy9jYXQucG5n","fileName":"cat.png"}}]})"},
        {"/Orders", "file", "PATCH", "https://shop.example.com/file", "",
         R"({"type":"FILE","file":{"bytes":"aGVsbG8="}})"},
    };
    for (const auto& r : list) {
      models::HttpRequestDto d;
      d.type = "REQUEST";
      d.name = r.name;
      d.method = models::HttpMethod(r.method);
      d.url = r.url;
      std::vector<models::HttpHeader> headers(2);
      headers[0].key = "Accept";
      headers[0].value = "*/*";
      headers[0].description = "";
      headers[0].enabled = true;
      headers[1].key = "X-Off";
      headers[1].value = "1";
      headers[1].description = "off";
      headers[1].enabled = false;
      d.headers = headers;
      if (!r.auth.empty()) {
        d.authorization.emplace();
        EXPECT_TRUE(d.authorization->UnmarshalJSON(r.auth));
      }
      if (!r.body.empty()) {
        d.body.emplace();
        EXPECT_TRUE(d.body->UnmarshalJSON(r.body));
      }
      auto added = requests_->AddRequest(ctx_, id, r.path, false, d);
      EXPECT_TRUE(added) << (added ? "" : added.error().Text());
    }
    return id;
  }

  // The folders' absolute paths and each request's place and content, in a stable order.
  std::vector<std::string> Tree(int64_t id) {
    std::vector<std::string> out;
    auto folders = *folders_repo_->FindAllByCollectionID(id);
    auto rows = *requests_repo_->FindAllByCollectionID(id);
    for (const auto& f : folders) {
      out.push_back("folder " + AbsolutePath(f.context_path, f.name) + " : " + f.description);
    }
    for (const auto& row : rows) {
      auto dto = DecodeRequestRow(row);
      EXPECT_TRUE(dto);
      json::Value v = json::Value::MakeObject();
      auto put = [&](const char* key, const auto& member) {
        if (!member) return;
        v.Set(key, *json::Parse(*EncodeAny(*member)));
      };
      put("authorization", dto->authorization);
      put("body", dto->body);
      put("headers", dto->headers);
      out.push_back("request " + row.path + " " + row.name + " " + row.method.String() + " " +
                    row.url + " " + json::Serialize(v, json::KeyOrder::kSortedDeep));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string Export(int64_t id, const std::string& type, const std::string& format = "JSON",
                     bool secrets = true) {
    parser::ExportOptions o;
    o.format = format;
    o.include_secrets = secrets;
    auto got = collections_->ExportCollection(ctx_, id, type, o);
    EXPECT_TRUE(got) << (got ? "" : got.error().Text());
    if (!got) return "";
    return got->document.is_string() ? got->document.text() : json::Serialize(got->document);
  }

  Result<models::CollectionDto> Import(const std::string& type, const std::string& content,
                                       const std::string& name = "") {
    return collections_->ImportCollection(ctx_, name, type, content);
  }

  // The stored requests of a collection.
  std::vector<model::rest::RequestEntity> RequestRows(int64_t collection) {
    auto rows = requests_repo_->FindAllByCollectionID(collection);
    EXPECT_TRUE(rows);
    return rows ? *rows : std::vector<model::rest::RequestEntity>{};
  }

  int64_t Rows() {
    return Count(
        "SELECT (SELECT COUNT(*) FROM http_collections) + (SELECT COUNT(*) FROM "
        "http_folders) + (SELECT COUNT(*) FROM http_requests)");
  }

  CallContext ctx_;
  std::shared_ptr<rr::RestRequestRepository> requests_repo_;
  std::shared_ptr<rr::RestFoldersRepository> folders_repo_;
  std::shared_ptr<CollectionsService> collections_;
  std::shared_ptr<FoldersService> folders_;
  std::shared_ptr<RequestService> requests_;
};

TEST_F(ExchangeTest, ExportThenImportGivesTheSameTree) {
  int64_t id = Sample();
  auto before = Tree(id);
  ASSERT_EQ(before.size(), 9u);
  for (std::string type : {"VORN", "POSTMAN"}) {
    SCOPED_TRACE(type);
    std::string doc = Export(id, type);
    auto made = Import(type, doc);
    ASSERT_TRUE(made) << made.error().Text();
    EXPECT_EQ(*made->name, "Shop");
    EXPECT_EQ(*made->description, "the shop");
    EXPECT_EQ(made->skipped_requests, 0);
    auto want = before;
    if (type == "POSTMAN") {
      // A Postman document names a form's file and carries no bytes of it.
      for (auto& line : want) {
        const std::string bytes = R"("bytes":"cGljcy9jYXQucG5n")";
        if (auto at = line.find(bytes); at != std::string::npos) {
          line.replace(at, bytes.size(), R"("bytes":"")");
        }
      }
    }
    EXPECT_EQ(Tree(*made->id), want);
  }
}

TEST_F(ExchangeTest, OpenApiExportThenImportKeepsWhatEachRequestCarries) {
  int64_t id = Sample();
  // Name, method, URL (its query as parameters), folder, query parameters, headers and body of
  // each request of every body kind; an authorization is not part of the document.
  const std::string headers =
      R"("headers":[{"enabled":true,"key":"Accept","value":"*/*"},)"
      R"({"description":"off","enabled":false,"key":"X-Off","value":"1"}])";
  const std::vector<std::string> want = {
      R"(create POST https://shop.example.com/orders /Orders {"body":{"content":"{\"item\":1}","type":"RAW"},)" +
          headers + R"(,"httpParams":[]})",
      R"(drop DELETE {{base}}/users/{id} /Users/Admin {"body":{"params":[{"description":"d","enabled":false,"key":"a","value":"1"}],"type":"FORM_URLENCODED"},)" +
          headers + R"(,"httpParams":[]})",
      R"(file PATCH https://shop.example.com/file /Orders {"body":{"file":{"bytes":"aGVsbG8="},"type":"FILE"},)" +
          headers + R"(,"httpParams":[]})",
      R"(health GET https://shop.example.com/health / {"body":{"type":"NONE"},)" + headers +
          R"(,"httpParams":[]})",
      R"(list GET https://shop.example.com:8443/users /Users {"body":{"type":"NONE"},)" + headers +
          R"(,"httpParams":[{"enabled":true,"key":"page","value":"1"},{"enabled":true,"key":"all","value":""}]})",
      // A document carries no file's bytes: the part keeps its name.
      R"(upload PUT https://shop.example.com/upload /Orders {"body":{"data":[{"enabled":true,"key":"t","type":"TEXT","value":"v"},)"
      R"({"description":"x","enabled":false,"key":"f","type":"FILE","value":{"bytes":"","fileName":"cat.png"}}],"type":"FORM_DATA"},)" +
          headers + R"(,"httpParams":[]})",
  };
  for (std::string format : {"JSON", "YAML"}) {
    SCOPED_TRACE(format);
    auto made = Import("OPENAPI", Export(id, "OPENAPI", format), "again");
    ASSERT_TRUE(made) << made.error().Text();
    std::vector<std::string> got;
    for (const auto& row : RequestRows(*made->id)) {
      auto dto = DecodeRequestRow(row);
      ASSERT_TRUE(dto);
      json::Value v = json::Value::MakeObject();
      v.Set("body", *json::Parse(*EncodeAny(*dto->body)));
      v.Set("headers", *json::Parse(*EncodeAny(*dto->headers)));
      v.Set("httpParams", *json::Parse(*EncodeAny(*dto->http_params)));
      got.push_back(row.name + " " + row.method.String() + " " + row.url + " " + row.path + " " +
                    json::Serialize(v, json::KeyOrder::kSortedDeep));
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    auto folders = *folders_repo_->FindAllByCollectionID(*made->id);
    std::vector<std::string> paths;
    for (const auto& f : folders) paths.push_back(AbsolutePath(f.context_path, f.name));
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/Orders", "/Users", "/Users/Admin"}));
  }
}

TEST_F(ExchangeTest, AVariableLedURLIsAServerWithAVariableAndThePathATemplate) {
  models::CollectionDto c;
  c.name = "vars";
  auto made = collections_->CreateCollection(ctx_, c);
  ASSERT_TRUE(made);
  const struct {
    const char* url;
    const char* path;    // of the document
    const char* server;  // the operation's
  } cases[] = {
      {"{{baseUrl}}/auth/login", "/auth/login",
       R"({"url":"{baseUrl}","variables":{"baseUrl":{"default":"{{baseUrl}}","description":"The collection's variable baseUrl"}}})"},
      {"{{baseUrl}}", "/",
       R"({"url":"{baseUrl}","variables":{"baseUrl":{"default":"{{baseUrl}}","description":"The collection's variable baseUrl"}}})"},
      {"{{host}}:{{port}}/health?full={{full}}", "/health",
       R"({"url":"{host}:{port}","variables":{"host":{"default":"{{host}}","description":"The collection's variable host"},"port":{"default":"{{port}}","description":"The collection's variable port"}}})"},
      {"https://{{tenant}}.example.com/users/{{userId}}/orders", "/users/{userId}/orders",
       R"({"url":"https://{tenant}.example.com","variables":{"tenant":{"default":"{{tenant}}","description":"The collection's variable tenant"}}})"},
      {"users/{id}", "/users/{id}", R"({"url":"/"})"},
      // Braces that make no template are escaped.
      {"{{baseUrl}}/odd/{{}}/{x/y}", "/odd/%7B%7B%7D%7D/%7Bx/y%7D",
       R"({"url":"{baseUrl}","variables":{"baseUrl":{"default":"{{baseUrl}}","description":"The collection's variable baseUrl"}}})"},
  };
  const char* methods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    models::HttpRequestDto r;
    r.type = "REQUEST";
    r.name = std::string("r") + std::to_string(i);
    r.method = models::HttpMethod(methods[i]);
    r.url = cases[i].url;
    ASSERT_TRUE(requests_->AddRequest(ctx_, *made->id, "/", false, r));
  }
  auto doc = *json::Parse(Export(*made->id, "OPENAPI"));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].url);
    const json::Value* item = doc.Find("paths")->Find(cases[i].path);
    ASSERT_NE(item, nullptr) << json::Serialize(*doc.Find("paths"));
    std::string method = methods[i];
    std::transform(method.begin(), method.end(), method.begin(), ::tolower);
    const json::Value* op = item->Find(method);
    ASSERT_NE(op, nullptr);
    const json::Value* servers = op->Find("servers");
    EXPECT_EQ(servers ? json::Serialize(servers->array()[0]) : "", cases[i].server);
  }
  EXPECT_EQ(json::Serialize(*doc.Find("paths")->Find("/users/{userId}/orders")->Find("parameters")),
            R"([{"name":"userId","in":"path","required":true,"schema":{"type":"string"},)"
            R"("example":"{{userId}}"}])");
  // Imported again, each URL is what it was (the query as a parameter).
  auto back = Import("OPENAPI", json::Serialize(doc), "back");
  ASSERT_TRUE(back) << back.error().Text();
  std::set<std::string> urls;
  for (const auto& row : RequestRows(*back->id)) urls.insert(row.url);
  EXPECT_EQ(urls, (std::set<std::string>{"{{baseUrl}}/auth/login", "{{baseUrl}}/",
                                         "{{host}}:{{port}}/health",
                                         "https://{{tenant}}.example.com/users/{{userId}}/orders",
                                         "/users/{id}", "{{baseUrl}}/odd/%7B%7B%7D%7D/%7Bx/y%7D"}));
}

TEST_F(ExchangeTest, ExportsCarryNoSecretsUnlessAsked) {
  int64_t id = Sample();
  for (std::string type : {"VORN", "POSTMAN"}) {
    SCOPED_TRACE(type);
    std::string plain = Export(id, type, "JSON", false);
    for (const char* secret : {"pa55", "tok-1", "secret-1", "sess-1"}) {
      EXPECT_EQ(plain.find(secret), std::string::npos) << secret;
    }
    EXPECT_NE(plain.find("AKIA1"), std::string::npos);
    EXPECT_NE(plain.find("ann"), std::string::npos);
    std::string full = Export(id, type, "JSON", true);
    for (const char* secret : {"pa55", "tok-1", "secret-1", "sess-1"}) {
      EXPECT_NE(full.find(secret), std::string::npos) << secret;
    }
  }
}

TEST_F(ExchangeTest, ExportedAuthorizationsCarryOnlyTheirKindsMembers) {
  int64_t id = Sample();
  models::HttpRequestDto r;
  r.type = "REQUEST";
  r.name = "extra";
  r.authorization.emplace();
  ASSERT_TRUE(r.authorization->UnmarshalJSON(
      R"({"type":"BEARER","token":"tok-2","username":"stray-user","note":"stray-note"})"));
  ASSERT_TRUE(requests_->AddRequest(ctx_, id, "/", false, r));
  for (std::string type : {"VORN", "POSTMAN"}) {
    std::string doc = Export(id, type);
    EXPECT_NE(doc.find("tok-2"), std::string::npos) << type;
    EXPECT_EQ(doc.find("stray-"), std::string::npos) << type;
  }
}

TEST_F(ExchangeTest, OwnFormatExportHasItsFixedMembers) {
  int64_t id = Sample();
  auto doc = *json::Parse(Export(id, "VORN", "YAML"));
  const json::Value& c = *doc.Find("collection");
  EXPECT_TRUE(c.Find("empty")->bool_value());
  EXPECT_FALSE(c.Find("favorite")->bool_value());
  EXPECT_EQ(json::Serialize(*c.Find("author")), R"({"id":1,"login":"vorn-user"})");
  EXPECT_EQ(doc.Find("folders")->array().size(), 3u);
  EXPECT_EQ(doc.Find("folders")->array()[0].Find("type")->text(), "");
  const json::Value& first = doc.Find("requests")->array()[0];
  EXPECT_EQ(first.Find("hasSavedResponses"), nullptr);
  EXPECT_EQ(json::Serialize(*first.Find("settings")->Find("redirect")),
            R"({"allowAutomaticallyRedirects":true,"maxNumbersOfRedirect":50})");
}

TEST_F(ExchangeTest, PostmanExportWritesDisabledAndUrlObjects) {
  int64_t id = Sample();
  auto doc = *json::Parse(Export(id, "POSTMAN"));
  EXPECT_EQ(
      json::Serialize(*doc.Find("info")),
      R"({"_postman_id":"","_exporter_id":"vorn-rest","name":"Shop","description":"the shop",)"
      R"("schema":"https://schema.getpostman.com/json/collection/v2.1.0/collection.json"})");
  const auto& items = doc.Find("item")->array();
  ASSERT_EQ(items.size(), 3u);  // Orders, Users, health
  EXPECT_EQ(items[1].Find("name")->text(), "Users");
  const json::Value& list = items[1].Find("item")->array()[1];
  EXPECT_EQ(json::Serialize(*list.Find("request")->Find("url")),
            R"({"raw":"https://shop.example.com:8443/users?page=1\u0026all","protocol":"https",)"
            R"("host":["shop","example","com"],"path":["users"],"port":"8443",)"
            R"("query":[{"key":"page","value":"1"},)"
            R"({"key":"all"}]})");
  EXPECT_EQ(json::Serialize(list.Find("request")->Find("header")->array()[1]),
            R"({"key":"X-Off","value":"1","disabled":true,"description":"off"})");
  const json::Value& drop = items[1].Find("item")->array()[0].Find("item")->array()[0];
  EXPECT_EQ(json::Serialize(*drop.Find("request")->Find("url")), R"("{{base}}/users/{id}")");
}

TEST_F(ExchangeTest, APostmanCollectionIsReadAsItMeans) {
  auto made = Import("POSTMAN", Testdata("postman_shop.json"));
  ASSERT_TRUE(made) << made.error().Text();
  EXPECT_EQ(*made->name, "Shop API");
  EXPECT_EQ(made->skipped_requests, 0);
  auto tree = Tree(*made->id);
  std::vector<std::string> want = {
      "folder /Empty folder : ",
      "folder /Orders : ",
      "folder /Users : Accounts",
      "folder /Users/Admin : ",
      R"(request /Orders Empty GET  {"authorization":{"token":"{{collectionToken}}","type":"BEARER"},"body":{"type":"NONE"},"headers":[]})",
      R"(request /Orders Create order POST https://shop.example.com:8443/orders {"authorization":{"token":"{{collectionToken}}","type":"BEARER"},"body":{"content":"{\"item\": 1}","type":"RAW"},"headers":[{"description":"","enabled":true,"key":"Content-Type","value":"application/json"}]})",
      R"(request /Orders Login form POST https://shop.example.com/login {"authorization":{"type":"NO_AUTH"},"body":{"params":[{"description":"login","enabled":true,"key":"user","value":"ann"},{"description":"","enabled":false,"key":"remember","value":"1"}],"type":"FORM_URLENCODED"},"headers":[]})",
      R"(request /Orders Query POST https://shop.example.com/graphql {"authorization":{"token":"{{collectionToken}}","type":"BEARER"},"body":{"type":"NONE"},"headers":[]})",
      R"(request /Orders Raw file TRACE https://shop.example.com/file {"authorization":{"token":"{{collectionToken}}","type":"BEARER"},"body":{"file":{"bytes":"aGVsbG8="},"type":"FILE"},"headers":[]})",
      R"(request /Orders Upload PUT https://shop.example.com/upload {"authorization":{"type":"NO_AUTH"},"body":{"data":[{"description":"","enabled":true,"key":"title","type":"TEXT","value":"cat"},{"description":"","enabled":true,"key":"picture","type":"FILE","value":{"bytes":"","fileName":"cat.png"}},{"description":"","enabled":false,"key":"note","type":"TEXT","value":"x"}],"type":"FORM_DATA"},"headers":[]})",
      R"(request /Users List users GET https://shop.example.com/users?page=1 {"authorization":{"password":"pa55","type":"BASIC","username":"ann"},"body":{"type":"NONE"},"headers":[{"description":"","enabled":true,"key":"Accept","value":"application/json"},{"description":"only locally","enabled":false,"key":"X-Debug","value":"1"},{"description":"","enabled":false,"key":"X-Old","value":"2"}]})",
      R"(request /Users/Admin Delete user DELETE {{baseUrl}}/users/:id {"authorization":{"SessionToken":"sess-1","accessKey":"AKIA1","region":"eu-central-1","secretKey":"secret-1","serviceName":"execute-api","type":"AWS_SIGNATURE"},"body":{"type":"NONE"},"headers":[]})",
  };
  std::sort(want.begin(), want.end());
  EXPECT_EQ(tree, want);
  // What the collection cannot keep is named; an empty script is nothing lost.
  std::vector<std::string> not_kept;
  for (const auto& n : made->not_kept.value_or(std::vector<models::ImportNotKeptDto>{})) {
    not_kept.push_back(n.kind + " " + n.name);
  }
  EXPECT_EQ(not_kept,
            (std::vector<std::string>{
                "VARIABLE collection: baseUrl", "PATH_VARIABLE /Users/Admin/Delete user: id",
                "SCRIPT /Orders/Create order: test", "AUTHORIZATION /Orders/Upload: oauth2",
                "FILE /Orders/Upload: picture", "GRAPHQL_BODY /Orders/Query"}));
}

TEST_F(ExchangeTest, PostmanAuthorizationsAreInheritedAsPostmanResolvesThem) {
  auto basic = [](const char* user) {
    return fmt::format(R"({{"type":"basic","basic":[{{"key":"username","value":"{}"}}]}})", user);
  };
  auto request = [](const char* name, const std::string& auth) {
    return fmt::format(R"({{"name":"{}","request":{{"url":"http://x/{}"{}}}}})", name, name,
                       auth.empty() ? "" : R"(,"auth":)" + auth);
  };
  const std::string inherit = R"({"type":"inherit"})", none = R"({"type":"noauth"})",
                    bearer = R"({"type":"bearer","bearer":[{"key":"token","value":"folder-t"}]})";
  const std::string doc =
      R"({"info":{"name":"auth"},"auth":)" + basic("collection-user") + R"(,"item":[)" +
      request("top", "") + "," + request("top-inherit", inherit) + "," +
      R"({"name":"A","auth":)" + bearer + R"(,"item":[)" + request("a-none-given", "") + "," +
      request("a-inherit", inherit) + "," + request("a-noauth", none) + "," +
      request("a-own", basic("own-user")) + "," +
      R"({"name":"A2","auth":)" + inherit + R"(,"item":[)" + request("a2", "") + "]}]}," +
      R"({"name":"B","item":[{"name":"C","item":[)" + request("c", "") + "]}]}," +
      R"({"name":"D","auth":)" + none + R"(,"item":[)" + request("d", "") + "]}]}";
  auto made = Import("POSTMAN", doc);
  ASSERT_TRUE(made) << made.error().Text();
  std::map<std::string, std::string> got;
  for (const auto& row : RequestRows(*made->id)) {
    auto dto = DecodeRequestRow(row);
    ASSERT_TRUE(dto);
    const std::string type = dto->authorization->type.str();
    std::string who = type;
    if (type == "BASIC") {
      who += " " + dto->authorization->AsBasicHttpAuthorization()->username.value_or("");
    }
    if (type == "BEARER") {
      who += " " + dto->authorization->AsBearerHttpAuthorization()->token.value_or("");
    }
    got[row.name] = who;
  }
  EXPECT_EQ(got, (std::map<std::string, std::string>{
                     {"top", "BASIC collection-user"},
                     {"top-inherit", "BASIC collection-user"},
                     {"a-none-given", "BEARER folder-t"},
                     {"a-inherit", "BEARER folder-t"},
                     {"a-noauth", "NO_AUTH"},
                     {"a-own", "BASIC own-user"},
                     {"a2", "BEARER folder-t"},
                     {"c", "BASIC collection-user"},
                     {"d", "NO_AUTH"},
                 }));
  EXPECT_EQ(made->not_kept, std::nullopt);
}

TEST_F(ExchangeTest, APostmanFileEntryBecomesANamedEmptyPartAndIsCounted) {
  auto made = Import("POSTMAN", R"({"info":{"name":"files"},"item":[{"name":"Invoices","item":[
      {"name":"send","request":{"method":"POST","url":"http://x/send","body":{"mode":"formdata",
       "formdata":[{"key":"invoice","type":"file","src":"/home/user/invoice.pdf"},
                   {"key":"note","type":"text","value":"paid"}]}}},
      {"name":"raw","request":{"method":"PUT","url":"http://x/raw","body":{"mode":"file",
       "file":{"src":"/home/user/blob.bin"}}}}]}]})");
  ASSERT_TRUE(made) << made.error().Text();
  std::map<std::string, std::string> bodies;
  for (const auto& row : RequestRows(*made->id)) {
    bodies[row.name] = json::Serialize(*json::Parse(row.body), json::KeyOrder::kSortedDeep);
  }
  EXPECT_EQ(bodies.at("send"),
            R"({"data":[{"description":"","enabled":true,"key":"invoice","type":"FILE",)"
            R"("value":{"bytes":"","fileName":"invoice.pdf"}},{"description":"","enabled":true,)"
            R"("key":"note","type":"TEXT","value":"paid"}],"type":"FORM_DATA"})");
  EXPECT_EQ(bodies.at("raw"), R"({"file":{"bytes":""},"type":"FILE"})");
  ASSERT_TRUE(made->not_kept);
  std::vector<std::string> not_kept;
  for (const auto& n : *made->not_kept) not_kept.push_back(n.kind + " " + n.name);
  EXPECT_EQ(not_kept, (std::vector<std::string>{"FILE /Invoices/send: invoice",
                                                "FILE /Invoices/raw: body"}));
}

TEST_F(ExchangeTest, AnOpenApiDocumentGivesRequestsWithExamples) {
  auto made = Import("OPENAPI", Testdata("openapi_pets.yaml"));
  ASSERT_TRUE(made) << made.error().Text();
  EXPECT_EQ(*made->name, "Pet Store");
  EXPECT_EQ(*made->description, "Pets and their owners");
  std::map<std::string, models::HttpRequestDto> by;
  auto rows = *requests_repo_->FindAllByCollectionID(*made->id);
  for (const auto& row : rows) {
    EXPECT_EQ(row.path, "/");
    by[row.method.String() + " " + row.name] = *DecodeRequestRow(row);
  }
  ASSERT_EQ(by.size(), 4u);
  auto enc = [](const auto& v) {
    return json::Serialize(*json::Parse(*EncodeAny(v)), json::KeyOrder::kSortedDeep);
  };
  const auto& get = by.at("GET getPet");
  EXPECT_EQ(*get.url, "https://pets.example.com/v1/pets/0");
  EXPECT_EQ(
      enc(*get.headers),
      R"([{"description":"trace id","key":"X-Trace","value":"string"},{"key":"X-Optional","value":"true"}])");
  EXPECT_EQ(get.body->type.str(), "NONE");
  const auto& list = by.at("GET GET /pets");
  EXPECT_EQ(*list.url, "https://pets.example.com/v1/pets");
  EXPECT_EQ(enc(*list.http_params),
            R"([{"description":"page size","enabled":true,"key":"limit","value":"string"},)"
            R"({"enabled":true,"key":"since","value":"2024-01-01T12:00:00Z"},)"
            R"({"enabled":true,"key":"ref","value":"https://example.com"}])");
  const auto& put = by.at("PUT updatePet");
  EXPECT_EQ(*put.url, "https://pets.example.com/v1/pets/string");
  EXPECT_EQ(enc(*put.headers), R"([{"enabled":true,"key":"X-Trace","value":"string"}])");
  std::string pet_inner =
      R"("created":"2024-01-01T12:00:00Z","email":"user@example.com","id":0,"kind":"cat",)"
      R"("misc":"unknown_type","name":"Rex",)";
  std::string tail =
      R"("site":"https://example.com","tag":"550e8400-e29b-41d4-a716-446655440000","tags":[{}],)"
      R"("vaccinated":false,"weight":2)";
  EXPECT_EQ(
      put.body->AsRawHttpBody()->content.value_or(""),
      R"({"children":[{"children":[{}],)" + pet_inner +
          R"("owner":{"address":{},"pets":[{}]},"parent":{},)" + tail + R"(}],)" +
          pet_inner.substr(0, pet_inner.size() - 0) +
          R"("owner":{"address":{"city":"string","geo":{"point":{}}},"pets":[{"children":[{}],)" +
          pet_inner + R"("owner":{},"parent":{},)" + tail + R"(}]},"parent":{},)" + tail + "}");
  const auto& post = by.at("POST addPets");
  EXPECT_EQ(post.body->AsRawHttpBody()->content.value_or(""), "{}");
}

TEST_F(ExchangeTest, AnOpenApiDocumentsServersPathParametersAndExamplesMakeTheRequests) {
  auto made = Import("OPENAPI", Testdata("openapi_tasks.json"));
  ASSERT_TRUE(made) << made.error().Text();
  std::map<std::string, std::string> got;
  for (const auto& row : RequestRows(*made->id)) {
    auto dto = DecodeRequestRow(row);
    ASSERT_TRUE(dto);
    json::Value v = json::Value::MakeObject();
    v.Set("body", *json::Parse(*EncodeAny(*dto->body)));
    if (!dto->headers->empty()) v.Set("headers", *json::Parse(*EncodeAny(*dto->headers)));
    if (!dto->http_params->empty()) v.Set("query", *json::Parse(*EncodeAny(*dto->http_params)));
    got[row.name] = row.method.String() + " " + row.url + " " +
                    json::Serialize(v, json::KeyOrder::kSortedDeep);
  }
  const std::string api = "https://api.tracker.example.com/v2";  // the variables' defaults
  EXPECT_EQ(
      got,
      (std::map<std::string, std::string>{
          {"listProjects",
           "GET " + api +
               R"(/projects {"body":{"type":"NONE"},"query":[)"
               R"({"description":"rows per page","enabled":true,"key":"pageSize","value":"string"},)"
               R"({"enabled":true,"key":"archived","value":"false"}]})"},
          {"createProject",
           "POST " + api +
               R"(/projects {"body":{"content":"{\"members\":2,\"name\":\"Garden\"}","type":"RAW"}})"},
          {"listTasks", "GET " + api +
                            R"(/projects/p-42/tasks {"body":{"type":"NONE"},"headers":[)"
                            R"({"enabled":true,"key":"X-Request-Id","value":"string"}],"query":[)"
                            R"({"enabled":true,"key":"state","value":"open"}]})"},
          {"addTask",
           "POST " + api +
               R"(/projects/p-42/tasks {"body":{"params":[{"description":"Short title",)"
               R"("enabled":true,"key":"title","value":"string"},{"enabled":true,"key":"priority",)"
               R"("value":"3"}],"type":"FORM_URLENCODED"}})"},
          {"attach",
           "PUT " + api +
               R"(/projects/p-42/tasks/0/attachments {"body":{"data":[{"enabled":true,"key":"file",)"
               R"("type":"FILE","value":{"bytes":"","fileName":"report.pdf"}},{"enabled":true,)"
               R"("key":"comment","type":"TEXT","value":"weekly"}],"type":"FORM_DATA"}})"},
          {"replaceAttachment",
           "PATCH " + api +
               R"(/projects/p-42/tasks/0/attachments {"body":{"file":{"bytes":""},"type":"FILE"}})"},
          {"health", R"(GET https://status.tracker.example.com/health {"body":{"type":"NONE"}})"},
      }));
}

// Documents of the formats' older versions, as public descriptions still are.
TEST_F(ExchangeTest, ASwaggerDocumentIsReadAsTheOpenApiItDescribes) {
  auto made = Import("OPENAPI", Testdata("swagger_store.json"));
  ASSERT_TRUE(made) << made.error().Text();
  EXPECT_EQ(*made->name, "Book Store");
  EXPECT_EQ(made->not_kept, std::nullopt);
  std::map<std::string, std::string> got;
  for (const auto& row : RequestRows(*made->id)) {
    auto dto = DecodeRequestRow(row);
    ASSERT_TRUE(dto);
    json::Value v = json::Value::MakeObject();
    v.Set("auth", json::Value::String(dto->authorization->type.str()));
    v.Set("body", *json::Parse(*EncodeAny(*dto->body)));
    if (!dto->headers->empty()) v.Set("headers", *json::Parse(*EncodeAny(*dto->headers)));
    if (!dto->http_params->empty()) v.Set("query", *json::Parse(*EncodeAny(*dto->http_params)));
    got[row.name] =
        row.method.String() + " " + row.url + " " + json::Serialize(v, json::KeyOrder::kSortedDeep);
  }
  const std::string api = "https://store.example.com:8080/api/v1";
  const std::string key = R"({"enabled":true,"key":"X-Api-Key","value":""})";
  EXPECT_EQ(got.at("listBooks"),
            "GET " + api + R"(/books {"auth":"NO_AUTH","body":{"type":"NONE"},"headers":[)" +
                R"({"enabled":true,"key":"X-Request-Id","value":"string"},)" + key +
                R"(],"query":[{"description":"rows per page","enabled":true,"key":"limit",)"
                R"("value":"20"},{"enabled":true,"key":"genre","value":"novel"}]})");
  EXPECT_EQ(got.at("getBook"),
            "GET " + api + R"(/books/42 {"auth":"NO_AUTH","body":{"type":"NONE"},"headers":[)" +
                key + "]}");
  EXPECT_EQ(got.at("Remove a book").substr(0, got.at("Remove a book").find(' ', 7)),
            "DELETE " + api + "/books/42");
  const std::string& add = got.at("addBook");
  EXPECT_EQ(add.rfind("POST " + api + "/books ", 0), 0u) << add;
  EXPECT_NE(add.find(R"(\"name\":\"Frank Herbert\")"), std::string::npos) << add;
  EXPECT_NE(add.find(R"(\"title\":\"Dune\")"), std::string::npos) << add;
  EXPECT_EQ(got.at("uploadCover"),
            "PUT " + api +
                R"(/books/42/cover {"auth":"NO_AUTH","body":{"data":[)"
                R"({"description":"the cover","enabled":true,"key":"image","type":"FILE",)"
                R"("value":{"bytes":"","fileName":"string"}},{"enabled":true,"key":"caption",)"
                R"("type":"TEXT","value":"First edition"}],"type":"FORM_DATA"},"headers":[)" +
                key + "]}");
  EXPECT_EQ(got.at("login"),
            "POST " + api +
                R"(/login {"auth":"BASIC","body":{"params":[{"enabled":true,)"
                R"("key":"user","value":"string"},{"enabled":true,"key":"remember",)"
                R"("value":"false"}],"type":"FORM_URLENCODED"}})");
}

TEST_F(ExchangeTest, APostmanCollectionOfFormat20IsRead) {
  auto made = Import("POSTMAN", Testdata("postman_v20_billing.json"));
  ASSERT_TRUE(made) << made.error().Text();
  std::map<std::string, std::string> got;
  for (const auto& row : RequestRows(*made->id)) {
    auto dto = DecodeRequestRow(row);
    ASSERT_TRUE(dto);
    got[row.name] = row.url + " " +
                    json::Serialize(*json::Parse(*EncodeAny(*dto->authorization)),
                                    json::KeyOrder::kSortedDeep) +
                    " " +
                    json::Serialize(*json::Parse(row.http_params), json::KeyOrder::kSortedDeep);
  }
  EXPECT_EQ(
      got,
      (std::map<std::string, std::string>{
          {"Get customer", R"(https://billing.example.com/customers/:customerId?expand=orders )"
                           R"({"password":"b-pass-1","type":"BASIC","username":"billing"} )"
                           R"([{"enabled":true,"key":"expand","value":"orders"},)"
                           R"({"enabled":false,"key":"debug","value":"1"}])"},
          {"Update customer", R"(https://billing.example.com/customers/c-17 )"
                              R"({"token":"{{billingToken}}","type":"BEARER"} null)"},
          {"List invoices", R"(https://billing.example.com/invoices?status=open )"
                            R"({"password":"b-pass-1","type":"BASIC","username":"billing"} )"
                            R"([{"enabled":true,"key":"status","value":"open"}])"},
      }));
  std::vector<std::string> not_kept;
  for (const auto& n : made->not_kept.value_or(std::vector<models::ImportNotKeptDto>{})) {
    not_kept.push_back(n.kind + " " + n.name);
  }
  EXPECT_EQ(not_kept,
            std::vector<std::string>{"PATH_VARIABLE /Customers/Get customer: customerId"});
}

TEST_F(ExchangeTest, BadDocumentsStoreNothing) {
  std::string deep_json = std::string(20000, '[') + std::string(20000, ']');
  std::string deep_folders = R"({"item":[)";
  for (int i = 0; i < 150; ++i) deep_folders += R"({"name":"f","item":[)";
  for (int i = 0; i < 150; ++i) deep_folders += "]}";
  deep_folders += "]}";
  std::string deep_yaml;
  for (int i = 0; i < 300; ++i) deep_yaml += std::string(i * 2, ' ') + "a:\n";
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) laughs += std::string(i ? ", " : "") + "*" + char(c - 1);
    laughs += "]\n";
  }
  std::string huge = R"({"item":[],"info":{"name":")" + std::string(17u << 20, 'x') + R"("}})";
  struct Case {
    std::string type, content, error_prefix;
  } cases[] = {
      {"VORN", "not json", "Cannot represent given content to VoRn collection: invalid character"},
      {"VORN", "[]",
       "Cannot represent given content to VoRn collection: json: cannot unmarshal array"},
      {"VORN", R"({"requests":{}})", "Cannot represent given content to VoRn collection: "},
      {"VORN", deep_json, "Cannot represent given content to VoRn collection: "},
      {"VORN", huge,
       "Cannot represent given content to VoRn collection: the document is larger than 16 MiB"},
      {"POSTMAN", "{",
       "Failed to unmarshal postman collection: failed to unmarshal collection metadata: "},
      {"POSTMAN", R"({"info":"x"})",
       "Failed to unmarshal postman collection: failed to unmarshal collection metadata: json: "
       "cannot unmarshal string into Go struct field PostmanCollection.info"},
      {"POSTMAN", R"({"item":[1]})",
       "Failed to unmarshal postman collection: failed to unmarshal collection item: "},
      {"POSTMAN", R"({"item":[{"name":"r","request":"GET /"}]})",
       "Failed to unmarshal postman collection: failed to unmarshal collection item: failed to "
       "unmarshal PostmanRequestItem: "},
      {"POSTMAN", R"({"item":[{"request":{"body":{"mode":"file","file":{"content":"!!"}}}}]})",
       "Failed to unmarshal postman collection: failed to unmarshal collection item: failed to "
       "unmarshal PostmanRequestItem: illegal base64 data"},
      {"POSTMAN",
       R"({"item":[{"request":{"body":{"mode":"formdata","formdata":[{"type":"file","src":[]}]}}}]})",
       "Failed to unmarshal postman collection: failed to unmarshal collection item: failed to "
       "unmarshal PostmanRequestItem: failed to unmarshal PostmanFileFormParameter: "},
      {"POSTMAN", deep_folders,
       "Failed to unmarshal postman collection: failed to unmarshal collection item: failed to "
       "unmarshal PostmanFolder: folders nested deeper than 100 levels"},
      {"POSTMAN", huge,
       "Failed to unmarshal postman collection: the document is larger than 16 MiB"},
      {"OPENAPI", "a: [", "openapi: yaml: line "},
      {"OPENAPI", "- 1\n- 2\n", "openapi: the document must be an object, not a list"},
      {"OPENAPI", "paths: []", "openapi: paths must be an object, not a list"},
      {"OPENAPI",
       "paths:\n  /x:\n    get: {requestBody: {$ref: '#/components/requestBodies/Nope'}}\n",
       R"(openapi: unresolvable reference "#/components/requestBodies/Nope")"},
      {"OPENAPI",
       "components: {schemas: {A: {$ref: '#/components/schemas/B'}, B: {$ref: "
       "'#/components/schemas/A'}}}",
       "openapi: references loop through"},
      {"OPENAPI", deep_yaml, "openapi: yaml: "},
      {"OPENAPI", laughs, "openapi: yaml: more than 1000000 values once aliases are expanded"},
      {"OPENAPI", huge, "openapi: the document is larger than 16 MiB"},
      {"OPENAPI", "swagger: '1.2'\npaths: {}\n",
       "openapi: swagger 1.2 documents are not read (Swagger 2.0 and OpenAPI 3 are)"},
      {"OPENAPI", "openapi: 4.0.0\npaths: {}\n",
       "openapi: OpenAPI 4.0.0 documents are not read (OpenAPI 3 is)"},
      {"OPENAPI",
       R"({"swagger":"2.0","paths":{"/x":{"get":{"parameters":[{"$ref":"#/parameters/no"}]}}}})",
       R"(openapi: unresolvable reference "#/parameters/no")"},
      {"INSOMNIA", "{}", "collection type INSOMNIA is not supported yet"},
  };
  int64_t before = Rows();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + c.content.substr(0, 60));
    auto got = Import(c.type, c.content, "named");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text().rfind(c.error_prefix, 0), 0u) << got.error().Text().substr(0, 300);
  }
  auto none = collections_->ImportCollection(ctx_, "x", std::nullopt, "{}");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "collection type required");
  EXPECT_EQ(Rows(), before);
}

TEST_F(ExchangeTest, AFailingStepUndoesTheWholeImport) {
  ASSERT_TRUE(
      db_->ExecScript("CREATE TRIGGER no_boom BEFORE INSERT ON http_folders WHEN NEW.name = 'boom' "
                      "BEGIN SELECT RAISE(ABORT, 'boom refused'); END;"));
  int64_t before = Rows();
  auto got = Import("POSTMAN", R"({"info":{"name":"p"},"item":[{"name":"ok","item":[)"
                               R"({"name":"r","request":{"url":"http://x"}}]},{"name":"boom"}]})");
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().Text().find("boom refused"), std::string::npos) << got.error().Text();
  EXPECT_EQ(Rows(), before);
}

TEST_F(ExchangeTest, FolderNamesAreMadeSafeAndUnplacedRequestsCounted) {
  std::string doc = R"({"collection":{"name":"own"},"folders":[)"
                    R"({"path":"/","name":"a/b"},{"path":"/a/b","name":".."},)"
                    R"({"path":"/","name":"Dup"},{"path":"/","name":"Dup"},)"
                    R"({"path":"/nowhere","name":"orphan"}],"requests":[)"
                    R"({"name":"in","path":"/a/b/.."},{"name":"lost","path":"/nowhere"},)"
                    R"({"name":"gone","path":"/nowhere/orphan"},{"name":"top"}]})";
  auto made = Import("VORN", doc);
  ASSERT_TRUE(made) << made.error().Text();
  EXPECT_EQ(made->skipped_requests, 2);
  EXPECT_EQ(
      Tree(*made->id),
      (std::vector<std::string>{
          "folder /Dup (1) : ", "folder /Dup : ", "folder /a_b : ", "folder /a_b/__ : ",
          R"(request / top GET  {"authorization":{"type":"NO_AUTH"},"body":{"type":"NONE"},"headers":[]})",
          R"(request /a_b/__ in GET  {"authorization":{"type":"NO_AUTH"},"body":{"type":"NONE"},"headers":[]})"}));
  // The answer describes the collection as created: the name given wins over the document's.
  auto named = Import("VORN", R"({"collection":{"name":"own"}})", "given");
  ASSERT_TRUE(named);
  EXPECT_EQ(*named->name, "given");
  EXPECT_TRUE(*named->empty);
  EXPECT_FALSE(Import("VORN", "{}"));  // no name at all: "collection name is required"
}

TEST_F(ExchangeTest, TheImportAnswerTellsWhetherTheCollectionHoldsAnything) {
  const struct {
    std::string type, doc;
    bool empty;
  } cases[] = {
      {"VORN", R"({"requests":[{"name":"top"}]})", false},
      {"VORN", R"({"folders":[{"path":"/","name":"only a folder"}]})", false},
      {"VORN", R"({"requests":[{"name":"hidden","internal":true}]})", true},
      {"VORN", R"({"requests":[{"name":"lost","path":"/nowhere"}]})", true},
      {"POSTMAN", R"({"info":{"name":"p"},"item":[{"name":"r","request":{"url":"http://x"}}]})",
       false},
      {"OPENAPI", "paths: {/x: {get: {operationId: x}}}", false},
      {"OPENAPI", "paths: {}", true},
  };
  for (const auto& c : cases) {
    auto made = Import(c.type, c.doc, "imported");
    ASSERT_TRUE(made) << c.doc << ": " << made.error().Text();
    EXPECT_EQ(made->empty, c.empty) << c.doc;
    EXPECT_EQ(made->name, "imported");
    EXPECT_EQ(made->favorite, false);
  }
}

// An import's cost is bounded by what it keeps, not by what a small document can make of
// aliases and references.
TEST_F(ExchangeTest, ImportsAreBoundedInTextAndGeneratedExamples) {
  // Aliases of one long text: 200 copies of 1 MiB from a document of 1 MiB.
  const std::string aliases = testing::AliasedTextYaml(200);
  Result<models::CollectionDto> got;
  auto cost = testing::CostOf([&] { got = Import("OPENAPI", aliases, "aliases"); });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(),
            "openapi: yaml: more than 64 MiB of text once aliases are expanded");
  EXPECT_LT(cost.heap_growth, 160 * testing::kMiB);

  // Six schemas of 60 properties, each property referring to the next schema.
  const std::string fan = testing::FanOutSchemasYaml();
  cost = testing::CostOf([&] { got = Import("OPENAPI", fan, "fan"); });
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_LT(cost.heap_growth, 64 * testing::kMiB);
  EXPECT_LT(cost.took, std::chrono::seconds(10));
  auto rows = RequestRows(*got->id);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_LT(rows[0].body.size(), 80u << 10);
  EXPECT_TRUE(json::Parse(DecodeRequestRow(rows[0])->body->AsRawHttpBody()->content.value_or("")));
  ASSERT_TRUE(got->not_kept);
  ASSERT_EQ(got->not_kept->size(), 1u);
  EXPECT_EQ(got->not_kept->front().kind, "EXAMPLE");
  EXPECT_EQ(got->not_kept->front().name, "paths./x.post: the generated example is cut at 64 KiB");

  // One long example that every operation refers to: 40 operations of 4 MiB.
  std::string shared =
      "openapi: 3.0.1\ninfo: {title: shared}\ncomponents:\n  examples:\n"
      "    big: {value: '" +
      std::string(4u << 20, 'e') + "'}\npaths:\n";
  for (int i = 0; i < 40; ++i) {
    shared += fmt::format(
        "  /r{}:\n    put:\n      requestBody:\n        content:\n          text/plain:\n"
        "            examples: {{one: {{$ref: '#/components/examples/big'}}}}\n",
        i);
  }
  cost = testing::CostOf([&] { got = Import("OPENAPI", shared, "shared"); });
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_LT(cost.heap_growth, 128 * testing::kMiB);
  size_t stored = 0;
  for (const auto& row : RequestRows(*got->id)) stored += row.body.size();
  EXPECT_LT(stored, 33u << 20);
  EXPECT_GT(stored, 28u << 20);
  ASSERT_TRUE(got->not_kept);
  ASSERT_EQ(got->not_kept->size(), 1u);
  EXPECT_EQ(got->not_kept->front().kind, "EXAMPLE");
  EXPECT_EQ(got->not_kept->front().name.find(": left out with the examples after it, past 32 MiB "
                                             "of examples"),
            std::string("paths./r7.put").size());
}

// Listing collections and a root's outline reads no request's content, whatever it holds.
TEST_F(ExchangeTest, TheCollectionListReadsNoRequestsContent) {
  models::CollectionDto c;
  c.name = "heavy";
  auto made = collections_->CreateCollection(ctx_, c);
  ASSERT_TRUE(made);
  models::HttpRequestDto r;
  r.type = "REQUEST";
  r.body.emplace();
  ASSERT_TRUE(r.body->UnmarshalJSON(R"({"type":"RAW","content":")" + std::string(256u << 10, 'b') +
                                    R"("})"));
  for (int i = 0; i < 120; ++i) {
    r.name = "r" + std::to_string(i);
    ASSERT_TRUE(requests_->AddRequest(ctx_, *made->id, "/", false, r));
  }
  Result<std::vector<models::CollectionDto>> list;
  Result<std::vector<models::Storable>> outline;
  auto cost = testing::CostOf([&] {
    list = collections_->GetCollections(ctx_, false, std::nullopt);
    outline = folders_->GetOutline(ctx_, *made->id, "/");
  });
  ASSERT_TRUE(list && outline);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_FALSE(*list->front().empty);
  ASSERT_EQ(outline->size(), 120u);
  EXPECT_EQ(outline->front().AsHttpRequestDto()->body, std::nullopt);
  EXPECT_LT(cost.heap_growth, 8 * testing::kMiB);  // the bodies are 30 MiB
}

// A large import gives the database back between its batches: a statement of another thread
// waits for one batch, not for the whole import.
TEST_F(ExchangeTest, ALargeImportLetsOtherStatementsIn) {
  std::string doc = R"({"collection":{"name":"big"},"requests":[)";
  for (int i = 0; i < 3000; ++i) {
    doc += (i ? "," : "") + fmt::format(R"({{"name":"r{}","url":"http://x/{}"}})", i, i);
  }
  doc += "]}";
  std::atomic<bool> done{false};
  std::chrono::steady_clock::duration longest{};
  int statements = 0;
  std::thread other([&] {
    while (!done.load()) {
      auto start = std::chrono::steady_clock::now();
      EXPECT_TRUE(db_->Query("SELECT COUNT(*) FROM http_collections"));
      longest = std::max(longest, std::chrono::steady_clock::now() - start);
      ++statements;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto start = std::chrono::steady_clock::now();
  auto made = Import("VORN", doc);
  auto took = std::chrono::steady_clock::now() - start;
  done = true;
  other.join();
  ASSERT_TRUE(made) << made.error().Text();
  EXPECT_EQ(RequestRows(*made->id).size(), 3000u);
  EXPECT_LT(longest, took / 4)
      << "the import took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
      << " ms";
  EXPECT_GT(statements, 4);
}

// Credentials a request keeps in its headers, query and URL go out only with includeSecrets.
TEST_F(ExchangeTest, ExportsLeaveOutCredentialsOutsideTheAuthorization) {
  models::CollectionDto c;
  c.name = "creds";
  auto made = collections_->CreateCollection(ctx_, c);
  ASSERT_TRUE(made);
  models::HttpRequestDto r;
  r.type = "REQUEST";
  r.name = "keyed";
  r.method = models::HttpMethod("GET");
  r.url = "https://ann:pw-url-9@api.example.com/items?api_key=q-key-7&page=2&token={{tok}}";
  std::vector<models::HttpHeader> headers;
  for (auto [key, value] : {std::pair{"Authorization", "Basic h-auth-1"},
                            {"Proxy-Authorization", "Basic h-proxy-2"},
                            {"X-Api-Key", "h-key-3"},
                            {"X-Auth-Token", "h-token-4"},
                            {"Accept", "application/json"},
                            {"X-Token-Var", "{{sessionToken}}"}}) {
    models::HttpHeader h;
    h.key = key;
    h.value = value;
    h.enabled = true;
    headers.push_back(h);
  }
  r.headers = headers;
  std::vector<models::HttpParam> params;
  for (auto [key, value] : {std::pair{"access_token", "p-token-5"}, {"limit", "10"}}) {
    models::HttpParam p;
    p.key = key;
    p.value = value;
    p.enabled = true;
    params.push_back(p);
  }
  r.http_params = params;
  ASSERT_TRUE(requests_->AddRequest(ctx_, *made->id, "/", false, r));
  const char* secrets[] = {"pw-url-9", "q-key-7",   "h-auth-1", "h-proxy-2",
                           "h-key-3",  "h-token-4", "p-token-5"};
  const char* kept[] = {"ann",     "page",  "application/json", "{{sessionToken}}",
                        "{{tok}}", "limit", "X-Api-Key",        "access_token"};
  for (std::string type : {"VORN", "POSTMAN", "OPENAPI"}) {
    SCOPED_TRACE(type);
    std::string plain = Export(*made->id, type, "JSON", false);
    // An OpenAPI server has no user information at all.
    auto in_document = [&](std::string_view text) {
      return type != "OPENAPI" || (text != "ann" && text != "pw-url-9");
    };
    for (const char* secret : secrets) EXPECT_EQ(plain.find(secret), std::string::npos) << secret;
    for (const char* text : kept) {
      if (in_document(text)) EXPECT_NE(plain.find(text), std::string::npos) << text;
    }
    std::string full = Export(*made->id, type, "JSON", true);
    for (const char* secret : secrets) {
      if (in_document(secret)) EXPECT_NE(full.find(secret), std::string::npos) << secret;
    }
  }
  // The stored request keeps them all.
  EXPECT_NE(RequestRows(*made->id)[0].headers.find("h-key-3"), std::string::npos);
}

// A Postman export is what a collection runner needs: every query parameter (those not sent
// marked), a list in every folder, "noauth" for a request without authorization, the stored
// method; read back, the parameters are the same.
TEST_F(ExchangeTest, PostmanExportKeepsQueryParametersFoldersAndMethods) {
  models::CollectionDto c;
  c.name = "runner";
  auto made = collections_->CreateCollection(ctx_, c);
  ASSERT_TRUE(made);
  const int64_t id = *made->id;
  ASSERT_TRUE(folders_->CreateFolderWithName(ctx_, id, "/", "Empty", ""));
  models::HttpRequestDto r;
  r.type = "REQUEST";
  r.name = "search";
  r.method = models::HttpMethod("GET");
  r.url = "https://api.example.com/search?q=cats";
  std::vector<models::HttpParam> params;
  for (auto [key, value, on] :
       {std::tuple{"q", "cats", true}, {"a", "1", true}, {"b", "2", false}, {"c d", "x&y", true}}) {
    models::HttpParam p;
    p.key = key;
    p.value = value;
    p.enabled = on;
    params.push_back(p);
  }
  r.http_params = params;
  r.authorization.emplace();
  ASSERT_TRUE(r.authorization->UnmarshalJSON(R"({"type":"NO_AUTH"})"));
  ASSERT_TRUE(requests_->AddRequest(ctx_, id, "/", false, r));
  // A method the interface does not offer, as an older store may hold it.
  models::HttpRequestDto dav;
  dav.type = "REQUEST";
  dav.name = "dav";
  dav.url = "http://dav.example.com/files";
  ASSERT_TRUE(requests_->AddRequest(ctx_, id, "/", false, dav));
  ASSERT_TRUE(db_->Exec("UPDATE http_requests SET method = 'PROPFIND' WHERE name = 'dav'"));

  auto doc = *json::Parse(Export(id, "POSTMAN"));
  std::map<std::string, const json::Value*> items;
  for (const auto& item : doc.Find("item")->array()) items[item.Find("name")->text()] = &item;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(json::Serialize(*items.at("Empty")), R"({"name":"Empty","item":[]})");
  const json::Value& search = *items.at("search")->Find("request");
  EXPECT_EQ(json::Serialize(*search.Find("url")),
            R"({"raw":"https://api.example.com/search?q=cats\u0026a=1\u0026c%20d=x%26y",)"
            R"("protocol":"https","host":["api","example","com"],"path":["search"],)"
            R"("query":[{"key":"q","value":"cats"},{"key":"a","value":"1"},)"
            R"({"key":"b","value":"2","disabled":true},{"key":"c d","value":"x\u0026y"}]})");
  EXPECT_EQ(json::Serialize(*search.Find("auth")), R"({"type":"noauth"})");
  EXPECT_EQ(items.at("dav")->Find("request")->Find("method")->text(), "PROPFIND");

  auto back = Import("POSTMAN", json::Serialize(doc), "back");
  ASSERT_TRUE(back) << back.error().Text();
  std::map<std::string, std::string> got;
  for (const auto& row : RequestRows(*back->id)) {
    got[row.name] =
        row.url + " " + json::Serialize(*json::Parse(row.http_params), json::KeyOrder::kSortedDeep);
  }
  EXPECT_EQ(
      got.at("search"),
      R"(https://api.example.com/search?q=cats&a=1&c%20d=x%26y [{"enabled":true,"key":"q","value":"cats"},)"
      R"({"enabled":true,"key":"a","value":"1"},{"enabled":false,"key":"b","value":"2"},)"
      R"({"enabled":true,"key":"c d","value":"x\u0026y"}])");
  std::vector<std::string> not_kept;
  for (const auto& n : back->not_kept.value_or(std::vector<models::ImportNotKeptDto>{})) {
    not_kept.push_back(n.kind + " " + n.name);
  }
  EXPECT_EQ(not_kept, std::vector<std::string>{"METHOD /dav: PROPFIND, sent as GET"});
}

TEST_F(ExchangeTest, OpenApiExportIsAValidSortedDocument) {
  int64_t id = Sample();
  // Two requests on one method and URL become one operation named after both.
  models::HttpRequestDto again;
  again.type = "REQUEST";
  again.name = "health again";
  again.method = models::HttpMethod("GET");
  again.url = "https://shop.example.com/health";
  ASSERT_TRUE(requests_->AddRequest(ctx_, id, "/", false, again));
  again.name = "zz internal";
  again.url = "http://internal.example.com/x";
  ASSERT_TRUE(requests_->AddRequest(ctx_, id, "/", true, again));
  // A request of a method on a path another request of that method takes: another server's.
  again.name = "health elsewhere";
  again.url = "https://status.example.com/health";
  ASSERT_TRUE(requests_->AddRequest(ctx_, id, "/", false, again));
  auto doc = *json::Parse(Export(id, "OPENAPI"));
  auto yaml = *yamljson::Read(Export(id, "OPENAPI", "YAML"));
  EXPECT_EQ(json::Serialize(yaml), json::Serialize(doc));
  EXPECT_EQ(doc.Find("openapi")->text(), "3.0.1");
  EXPECT_EQ(json::Serialize(*doc.Find("servers")),
            R"([{"url":"https://shop.example.com"},)"
            R"({"url":"{base}","variables":{"base":{"default":"{{base}}",)"
            R"("description":"The collection's variable base"}}},)"
            R"({"url":"https://status.example.com"},{"url":"https://shop.example.com:8443"},)"
            R"({"url":"http://internal.example.com"}])");
  std::vector<std::string> paths;
  for (const auto& p : doc.Find("paths")->object()) {
    paths.push_back(p.key);
    for (const auto& op : p.value.object()) {
      if (op.key == "parameters") continue;
      EXPECT_NE(op.value.Find("responses"), nullptr) << p.key << " " << op.key;
    }
  }
  EXPECT_EQ(paths, (std::vector<std::string>{"/file", "/health", "/orders", "/upload", "/users",
                                             "/users/{id}"}));
  // Each request its own operation: the further ones of the method and path with the first.
  const json::Value& health = *doc.Find("paths")->Find("/health")->Find("get");
  EXPECT_EQ(health.Find("summary")->text(), "health");
  EXPECT_EQ(health.Find("operationId")->text(), "health");
  std::vector<std::string> more;
  for (const auto& op : health.Find("x-vorn-more-requests")->array()) {
    more.push_back(op.Find("operationId")->text() + " " + json::Serialize(*op.Find("servers")) +
                   " " + (op.Find("responses") ? "answered" : "unanswered"));
  }
  EXPECT_EQ(more, (std::vector<std::string>{
                      R"(health again [{"url":"https://shop.example.com"}] answered)",
                      R"(health elsewhere [{"url":"https://status.example.com"}] answered)"}));
  // Authorizations OpenAPI can say are security schemes; an AWS signature is not one.
  EXPECT_EQ(json::Serialize(*doc.Find("components")),
            R"({"securitySchemes":{"basicAuth":{"type":"http","scheme":"basic"},)"
            R"("bearerAuth":{"type":"http","scheme":"bearer"}}})");
  const json::Value& ops = *doc.Find("paths");
  EXPECT_EQ(json::Serialize(*ops.Find("/users")->Find("get")->Find("security")),
            R"([{"basicAuth":[]}])");
  EXPECT_EQ(json::Serialize(*ops.Find("/orders")->Find("post")->Find("security")),
            R"([{"bearerAuth":[]}])");
  EXPECT_EQ(ops.Find("/users/{id}")->Find("delete")->Find("security"), nullptr);
  // Read back, every request is there with its URL and the kind of its authorization.
  auto back = Import("OPENAPI", json::Serialize(doc), "back");
  ASSERT_TRUE(back) << back.error().Text();
  std::set<std::string> requests;
  for (const auto& row : RequestRows(*back->id)) {
    auto dto = DecodeRequestRow(row);
    requests.insert(row.name + " " + row.method.String() + " " + row.url + " " +
                    dto->authorization->type.str());
  }
  EXPECT_EQ(requests, (std::set<std::string>{
                          "create POST https://shop.example.com/orders BEARER",
                          "drop DELETE {{base}}/users/{id} NO_AUTH",
                          "file PATCH https://shop.example.com/file NO_AUTH",
                          "health GET https://shop.example.com/health NO_AUTH",
                          "health again GET https://shop.example.com/health NO_AUTH",
                          "health elsewhere GET https://status.example.com/health NO_AUTH",
                          "list GET https://shop.example.com:8443/users BASIC",
                          "upload PUT https://shop.example.com/upload NO_AUTH",
                      }));
  EXPECT_EQ(json::Serialize(*doc.Find("paths")->Find("/users/{id}")->Find("parameters")),
            R"([{"name":"id","in":"path","required":true,"schema":{"type":"string"},)"
            R"("example":"{id}"}])");
  EXPECT_EQ(
      json::Serialize(*doc.Find("paths")->Find("/orders")->Find("post")->Find("requestBody")),
      R"({"content":{"application/json":{"schema":{"type":"string"},"example":"{\"item\":1}"}}})");
  EXPECT_EQ(json::Serialize(*doc.Find("paths")->Find("/users")->Find("get")->Find("parameters")),
            R"([{"name":"page","in":"query","required":false,"schema":{"type":"string"},)"
            R"("example":"1"},{"name":"all","in":"query","required":false,"schema":)"
            R"({"type":"string"},"example":""},{"name":"Accept","in":"header","required":true,)"
            R"("schema":{"type":"string"},"example":"*/*"},{"name":"X-Off","in":"header",)"
            R"("description":"off","required":false,"schema":{"type":"string"},"example":"1",)"
            R"("x-vorn-enabled":false}])");
}

}  // namespace
}  // namespace vorn::core::rest
