// Stored objects of REST collections: the union Storable, its records and the plain records
// they hold.
#include <gtest/gtest.h>

#include "internal/platform/json/json_time.hpp"
#include "pkg/models/model_test_util.hpp"
#include "pkg/models/rest.gen.hpp"

namespace vorn::models {
namespace {

using testing::Decode;
using testing::Encode;
using testing::ErrorText;
using testing::Read;
using testing::Write;

TEST(FolderDtoTest, WritesSortedWithRawMembers) {
  FolderDto f;
  f.type = "FOLDER";
  f.name = "n";
  EXPECT_EQ(Write(f), R"({"name":"n","type":"FOLDER"})");
  // The unknown "alpha" is kept in the raw JSON and sorted in among the typed members on writing.
  auto r = Read<FolderDto>(R"({"name":"n","type":"FOLDER","alpha":{"k":1}})");
  EXPECT_EQ(Write(r), R"({"alpha":{"k":1},"name":"n","type":"FOLDER"})");
  FolderDto full;
  full.collection = 1;
  // The written fraction loses its trailing zero, .120 becoming .12, while the +02:00 offset of
  // `updated` is kept rather than converted to UTC.
  full.created = *json::ParseDateTime("2024-01-02T03:04:05.120Z");
  full.description = "d";
  full.id = 2;
  full.name = "n";
  full.path = "/p";
  full.type = "FOLDER";
  full.updated = *json::ParseDateTime("2024-01-02T03:04:05+02:00");
  EXPECT_EQ(Write(full),
            R"({"collection":1,"created":"2024-01-02T03:04:05.12Z","description":"d","id":2,)"
            R"("name":"n","path":"/p","type":"FOLDER","updated":"2024-01-02T03:04:05+02:00"})");
}

TEST(HttpRequestDtoTest, KeysOfOtherCaseStayInRaw) {
  // Records with raw JSON match keys exactly: "Url" does not fill `url`, yet it is written back
  // unchanged. The plain HttpHeader below does the opposite: it accepts "KEY" for `key` and drops
  // unknown members.
  auto r = Read<HttpRequestDto>(R"({"Url":"x","type":"REQUEST","unknown":true})");
  EXPECT_FALSE(r.url);
  EXPECT_EQ(Write(r), R"({"Url":"x","type":"REQUEST","unknown":true})");
  auto h = Decode<HttpHeader>(R"({"KEY":"k","unknown":true})");
  EXPECT_EQ(h.key, "k");
  EXPECT_EQ(Encode(h), R"({"key":"k"})");
}

TEST(HttpRequestDtoTest, NestedFailuresAreWrapped) {
  HttpRequestDto r;
  // The failing key is put in front of the message. `settings` is a plain record, so the inner
  // position follows as a struct field path.
  EXPECT_EQ(ErrorText(r.UnmarshalJSON(R"({"settings":{"requestTimeout":1.5}})")),
            "error reading 'settings': json: cannot unmarshal number 1.5 into Go struct field "
            "HttpRequestSettingsDto.requestTimeout of type int64");
  // `body` reads its own members with the same wrapping, so the prefix appears once per level:
  // first 'body', then 'type'.
  EXPECT_EQ(ErrorText(r.UnmarshalJSON(R"({"body":{"type":5}})")),
            "error reading 'body': error reading 'type': json: cannot unmarshal number into Go "
            "value of type models.HttpBodyType");
  EXPECT_EQ(ErrorText(r.UnmarshalJSON(R"({"id":"7"})")),
            "error reading 'id': json: cannot unmarshal string into Go value of type int64");
  EXPECT_EQ(ErrorText(r.UnmarshalJSON(R"({"headers":{"a":"b"}})")),
            "error reading 'headers': json: cannot unmarshal object into Go value of type "
            "[]models.HttpHeader");
  // Just the beginning is compared, since the rest of the text comes from the time parser.
  EXPECT_TRUE(ErrorText(r.UnmarshalJSON(R"({"updated":"yesterday"})"))
                  .starts_with("error reading 'updated': parsing time \"yesterday\""));
}

TEST(HttpRequestDtoTest, FullRoundTrip) {
  // Unknown members are placed in both kinds of nested object: "extra" in the plain author is
  // lost, "zz" in the authorization union is kept. The cipher suites mix a number and a text.
  const char* in = R"({
    "author": {"id": 1, "login": "me", "extra": 1},
    "authorization": {"type": "BEARER", "token": "t", "zz": 1},
    "body": {"type": "RAW", "content": "<b>"},
    "headers": [{"key": "a", "value": "b", "enabled": false}],
    "httpParams": [{"key": "q", "value": "1"}],
    "id": 9223372036854775807,
    "method": "PATCH",
    "name": "n",
    "params": [{"key": "p", "value": {"type": "RANDOM_LONG", "from": 1}}],
    "scripts": {"pre": {"scriptContent": "x"}},
    "settings": {"ssl": {"protocolsDisabled": ["TLS10"], "cipherSuites": [1, "a"],
                         "SSLEnabled": true},
                 "redirect": {"maxNumbersOfRedirect": 3}},
    "type": "REQUEST",
    "url": "http://h/"})";
  auto r = Read<HttpRequestDto>(in);
  EXPECT_EQ(r.method, "PATCH");
  // The largest int64 must come through exactly; a detour through a double would round it to
  // 9223372036854775808.
  EXPECT_EQ(r.id, INT64_MAX);
  EXPECT_EQ(
      Write(r),
      R"({"author":{"id":1,"login":"me"},"authorization":{"token":"t","type":"BEARER","zz":1},)"
      R"("body":{"content":"\u003cb\u003e","type":"RAW"},)"
      R"("headers":[{"enabled":false,"key":"a","value":"b"}],"httpParams":[{"key":"q",)"
      R"("value":"1"}],)"
      R"("id":9223372036854775807,"method":"PATCH","name":"n",)"
      R"("params":[{"key":"p","value":{"from":1,"type":"RANDOM_LONG"}}],)"
      R"("scripts":{"pre":{"scriptContent":"x"}},)"
      R"("settings":{"redirect":{"maxNumbersOfRedirect":3},"ssl":{"SSLEnabled":true,)"
      R"("cipherSuites":[1,"a"],"protocolsDisabled":["TLS10"]}},"type":"REQUEST",)"
      R"("url":"http://h/"})");
}

TEST(StorableTest, UnionOverTheStoredObjects) {
  auto folder = Read<Storable>(R"({"type":"FOLDER","name":"n"})").ValueByDiscriminator();
  ASSERT_TRUE(folder);
  EXPECT_EQ(std::get<FolderDto>(*folder).name, "n");
  auto resp = Read<Storable>(R"({"type":"RESPONSE","id":4})").ValueByDiscriminator();
  ASSERT_TRUE(resp);
  EXPECT_EQ(std::get<HttpRequestResponseDto>(*resp).id, 4);
  // The discriminator is compared with its case, so lower-case "folder" selects no record.
  EXPECT_EQ(ErrorText(Read<Storable>(R"({"type":"folder"})").ValueByDiscriminator()),
            "unknown discriminator value: folder");
  FolderDto f;
  f.path = "/own";
  f.name = "n";
  Storable s;
  // `f` has no type of its own; From gives the union the type FOLDER, which replaces the empty one
  // on writing.
  ASSERT_TRUE(s.FromFolderDto(f));
  EXPECT_EQ(Write(s), R"({"name":"n","path":"/own","type":"FOLDER"})");
  // A typed member set after From wins over the raw JSON, so "/set" replaces the "/own" that came
  // from the folder.
  s.path = "/set";
  EXPECT_EQ(Write(s), R"({"name":"n","path":"/set","type":"FOLDER"})");
  // From on a variant record replaces only its raw JSON.
  FolderDto into;
  into.name = "f";
  into.type = "FOLDER";
  HttpRequestDto req;
  req.name = "r";
  req.url = "u";
  req.type = "REQUEST";
  // "name" and "type" exist on both sides and the values of `into` win, so "r" and REQUEST do not
  // show. "url" has no typed member here and comes from the raw JSON.
  ASSERT_TRUE(into.FromHttpRequestDto(req));
  EXPECT_EQ(Write(into), R"({"name":"f","type":"FOLDER","url":"u"})");
  CollectionDto c;
  // `content` is optional and must be created before an element can be added.
  c.content.emplace();
  c.content->push_back(s);
  c.name = "c";
  EXPECT_EQ(Encode(c), R"({"content":[{"name":"n","path":"/set","type":"FOLDER"}],"name":"c"})");
  // Encoding has merged typed and raw members into one text, so reading it back gives the path set
  // later, not the folder's own.
  auto back = Decode<CollectionDto>(Encode(c));
  ASSERT_EQ(back.content->size(), 1u);
  EXPECT_EQ((*back.content)[0].path, "/set");
}

TEST(HttpResponseDtoTest, PlainRecordForms) {
  HttpResponseDto r;
  // Bytes are written in base64: the three bytes 6F 6B 0A make exactly four characters, b2sK, with
  // no padding.
  r.body = json::Bytes{"ok\n"};
  // The map orders its keys, so "a" is written before "b" whatever the order of insertion.
  r.headers = std::map<std::string, std::string>{{"b", "2"}, {"a", "1, 3"}};
  r.status = 200;
  r.network.emplace();
  // The cipher member holds a JSON value of any kind, so a text has to be wrapped as one.
  r.network->cipher = json::Value::String("TLS_AES");
  EXPECT_EQ(Encode(r),
            R"({"body":"b2sK","headers":{"a":"1, 3","b":"2"},"network":{"cipher":"TLS_AES"},)"
            R"("status":200})");
  EXPECT_EQ(Encode(RestScriptDto()), R"({"scriptContent":""})");
}

}  // namespace
}  // namespace vorn::models
