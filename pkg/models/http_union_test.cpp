// The union machinery on the authorization, body and form-data unions.
#include <gtest/gtest.h>

#include "pkg/models/model_test_util.hpp"
#include "pkg/models/rest.gen.hpp"

namespace vorn::models {
namespace {

using testing::Decode;
using testing::Encode;
using testing::ErrorText;
using testing::Read;
using testing::Write;

// Writing starts from the raw JSON, lays the fixed members over it and sorts the top-level keys.
// Unknown members such as "zz" survive. Nested objects keep their own key order and lose just
// their whitespace, so `{"b":1,"a":2}` is not sorted.
TEST(HttpAuthorizationTest, WritesFixedMembersOverRawWithSortedKeys) {
  EXPECT_EQ(Write(HttpAuthorization()), R"({"type":""})");
  auto a = Read<HttpAuthorization>(
      R"({"type":"BASIC", "username":"u", "zz":[1, 2], "Aa":{"b":1,"a":2}})");
  EXPECT_EQ(a.type, "BASIC");
  EXPECT_EQ(Write(a), R"({"Aa":{"b":1,"a":2},"type":"BASIC","username":"u","zz":[1,2]})");
  AWSSignatureHttpAuthorization aws;
  aws.type = AuthorizationType::kAwsSignature;
  EXPECT_EQ(Write(aws), R"({"type":"AWS_SIGNATURE"})");
  aws.session_token = "s";
  aws.access_key = "<a&b>";
  EXPECT_EQ(Write(aws),
            R"({"SessionToken":"s","accessKey":"\u003ca\u0026b\u003e","type":"AWS_SIGNATURE"})");
}

// An unset fixed member lays nothing over the raw JSON, so the old value shows through again.
// Resetting a member is therefore no way to delete it from the output.
TEST(HttpAuthorizationTest, AbsentFixedMemberKeepsRawMember) {
  auto b = Read<BasicHttpAuthorization>(R"({"username":"u","type":"BASIC"})");
  ASSERT_EQ(b.username, "u");
  b.username.reset();
  EXPECT_EQ(Write(b), R"({"type":"BASIC","username":"u"})");
  b.username = "v";
  EXPECT_EQ(Write(b), R"({"type":"BASIC","username":"v"})");
  // Keys match exactly: "sessionToken" is no fixed member and passes through beside "SessionToken".
  auto aws = Read<AWSSignatureHttpAuthorization>(R"({"sessionToken":"a","type":"AWS_SIGNATURE"})");
  EXPECT_FALSE(aws.session_token);
  aws.session_token = "b";
  EXPECT_EQ(Write(aws), R"({"SessionToken":"b","sessionToken":"a","type":"AWS_SIGNATURE"})");
}

// The part is encoded with its own empty type, and that becomes the raw JSON. From then sets the
// union's `type` member to BASIC, which Write lays over the raw text. Discriminator looks at the
// raw text alone and so still sees the empty type.
TEST(HttpAuthorizationTest, FromSetsTypeWhileDiscriminatorReadsRaw) {
  BasicHttpAuthorization b;
  b.username = "u";
  HttpAuthorization a;
  ASSERT_TRUE(a.FromBasicHttpAuthorization(b));
  EXPECT_EQ(a.type, "BASIC");
  EXPECT_EQ(Write(a), R"({"type":"BASIC","username":"u"})");
  EXPECT_EQ(*a.Discriminator(), "");
  EXPECT_EQ(ErrorText(a.ValueByDiscriminator()), "unknown discriminator value: ");
  // Written and read again, the two agree.
  auto again = Read<HttpAuthorization>(Write(a));
  EXPECT_EQ(*again.Discriminator(), "BASIC");
}

// No letter case folding is done on discriminator values, so "basic" reads fine as a type but
// selects no part.
TEST(HttpAuthorizationTest, DiscriminatorValuesMatchExactly) {
  auto lower = Read<HttpAuthorization>(R"({"type":"basic"})");
  EXPECT_EQ(lower.type, "basic");
  EXPECT_EQ(ErrorText(lower.ValueByDiscriminator()), "unknown discriminator value: basic");
  // The fixed member is read by exact key, the discriminator like a plain record's member.
  auto capital = Read<HttpAuthorization>(R"({"Type":"BASIC"})");
  EXPECT_EQ(capital.type, "");
  EXPECT_EQ(*capital.Discriminator(), "BASIC");
  auto v = capital.ValueByDiscriminator();
  ASSERT_TRUE(v);
  ASSERT_TRUE(std::holds_alternative<BasicHttpAuthorization>(*v));
  // The part reads its fixed members by exact key as well, so it is chosen through "Type" and yet
  // has an empty type itself.
  EXPECT_EQ(std::get<BasicHttpAuthorization>(*v).type, "");
  // NO_AUTH has no part type of its own, so the variant holds the union type.
  auto none = Read<HttpAuthorization>(R"({"type":"NO_AUTH"})");
  auto nv = none.ValueByDiscriminator();
  ASSERT_TRUE(nv);
  ASSERT_TRUE(std::holds_alternative<HttpAuthorization>(*nv));
  EXPECT_EQ(std::get<HttpAuthorization>(*nv).type, "NO_AUTH");
  EXPECT_EQ(Write(std::get<HttpAuthorization>(*nv)), R"({"type":"NO_AUTH"})");
}

TEST(HttpAuthorizationTest, ReaderErrors) {
  // A union that has read nothing has empty raw JSON, which the JSON reader reports as input that
  // ended too early.
  EXPECT_EQ(ErrorText(HttpAuthorization().ValueByDiscriminator()), "unexpected end of JSON input");
  EXPECT_EQ(ErrorText(HttpAuthorization().AsBasicHttpAuthorization()),
            "unexpected end of JSON input");
  // The raw text is stored before it is found not to be an object. The failed read therefore
  // leaves unusable raw JSON behind, and a later write reports an error.
  for (std::string_view text : {R"("text")", "5", "[1]"}) {
    HttpAuthorization a;
    a.type = "BASIC";
    EXPECT_FALSE(a.UnmarshalJSON(text)) << text;
    EXPECT_EQ(a.raw_json(), text);
    EXPECT_EQ(a.type, "BASIC") << "fixed members stay as they were";
    EXPECT_TRUE(Write(a).starts_with("error: json: cannot unmarshal")) << Write(a);
  }
  // Members are read one by one, with "password" first. Its failure leaves `type` empty and
  // `username` at "old", so after an error the record can hold a mix of old and new values.
  BasicHttpAuthorization b;
  b.username = "old";
  auto s = b.UnmarshalJSON(R"({"password":5,"type":"BASIC","username":"u"})");
  EXPECT_EQ(ErrorText(s),
            "error reading 'password': json: cannot unmarshal number into Go value of type string");
  EXPECT_EQ(b.type, "") << "members after the failing one are not read";
  EXPECT_EQ(b.username, "old");
  // The literal null reads no member and is written as the fixed members alone.
  auto n = Read<BasicHttpAuthorization>("null");
  EXPECT_EQ(n.raw_json(), "null");
  EXPECT_EQ(Write(n), R"({"type":""})");
}

// As decodes the raw JSON as whatever type is asked for and does not compare the discriminator. A
// basic authorization read as bearer succeeds with no token and keeps the full raw text, so check
// the type first or use ValueByDiscriminator.
TEST(HttpAuthorizationTest, AsIgnoresDiscriminator) {
  auto a = Read<HttpAuthorization>(R"({"type":"BASIC","username":"u","password":"p"})");
  auto bearer = a.AsBearerHttpAuthorization();
  ASSERT_TRUE(bearer);
  EXPECT_EQ(bearer->type, "BASIC");
  EXPECT_FALSE(bearer->token);
  EXPECT_EQ(bearer->raw_json(), a.raw_json());
}

// From discards the former raw JSON, so "username" and "password" are gone. Merge lays the part's
// members over it, so both stay beside the new token, and the type becomes BEARER in either case.
TEST(HttpAuthorizationTest, FromReplacesAndMergeKeeps) {
  const char* basic = R"({"password":"p","type":"BASIC","username":"u"})";
  BearerHttpAuthorization t;
  t.type = "BEARER";
  t.token = "t";
  auto from = Read<HttpAuthorization>(basic);
  ASSERT_TRUE(from.FromBearerHttpAuthorization(t));
  EXPECT_EQ(Write(from), R"({"token":"t","type":"BEARER"})");
  auto merge = Read<HttpAuthorization>(basic);
  ASSERT_TRUE(merge.MergeBearerHttpAuthorization(t));
  EXPECT_EQ(merge.type, "BEARER");
  EXPECT_EQ(Write(merge), R"({"password":"p","token":"t","type":"BEARER","username":"u"})");

  // Merge replaces whole top-level members and leaves the others as they are, so the nested 1.50
  // keeps its digits.
  auto na = Read<HttpAuthorization>(R"({"type":"NO_AUTH","other":{"k":[1.50]}})");
  BasicHttpAuthorization b;
  b.type = "BASIC";
  b.username = "u";
  ASSERT_TRUE(na.MergeBasicHttpAuthorization(b));
  EXPECT_EQ(na.type, "BASIC");
  EXPECT_EQ(na.raw_json(), R"({"other":{"k":[1.50]},"type":"BASIC","username":"u"})");
  // A failed From leaves no raw JSON but keeps the type it set.
  HttpAuthorization bad;
  // A failed read is used on purpose to get a part that cannot be encoded: its raw JSON is `[2]`,
  // which no members can be laid over.
  BasicHttpAuthorization broken;
  EXPECT_FALSE(bad.UnmarshalJSON("[1]"));
  EXPECT_FALSE(broken.UnmarshalJSON("[2]"));
  EXPECT_FALSE(bad.FromBasicHttpAuthorization(broken));
  EXPECT_EQ(bad.raw_json(), "");
  EXPECT_EQ(bad.type, "BASIC");
  // A Merge whose encoding fails changes nothing but the type.
  auto keep = Read<HttpAuthorization>(R"({"type":"NO_AUTH"})");
  EXPECT_FALSE(keep.MergeBasicHttpAuthorization(broken));
  EXPECT_EQ(keep.raw_json(), R"({"type":"NO_AUTH"})");
  EXPECT_EQ(keep.type, "BASIC");
}

// GRAPH_QL and NONE have no separate part type, so the variant holds an HttpBody for them, while
// RAW gives a RawHttpBody.
TEST(HttpBodyTest, AliasMembersStandForTheUnion) {
  auto g = Read<HttpBody>(R"({"type":"GRAPH_QL","query":"{ a }"})");
  EXPECT_EQ(Write(g), R"({"query":"{ a }","type":"GRAPH_QL"})");
  auto gv = g.ValueByDiscriminator();
  ASSERT_TRUE(gv);
  ASSERT_TRUE(std::holds_alternative<HttpBody>(*gv));
  EXPECT_EQ(std::get<HttpBody>(*gv).type, "GRAPH_QL");
  auto nv = Read<HttpBody>(R"({"type":"NONE"})").ValueByDiscriminator();
  ASSERT_TRUE(nv);
  EXPECT_EQ(std::get<HttpBody>(*nv).type, "NONE");
  auto raw = Read<HttpBody>(R"({"type":"RAW","content":"c"})").ValueByDiscriminator();
  ASSERT_TRUE(raw);
  EXPECT_EQ(std::get<RawHttpBody>(*raw).content, "c");
}

TEST(HttpBodyTest, FormDataListsAndFailures) {
  FormDataHttpBody empty;
  empty.type = "FORM_DATA";
  // An empty list that is present is written as `[]`.
  empty.data.emplace();
  EXPECT_EQ(Write(empty), R"({"data":[],"type":"FORM_DATA"})");
  // A null list element is kept as an element with raw JSON "null", so the size is 2. It is
  // written as an object with just the required type, while the unknown "x" of the first element
  // passes through.
  auto body = Read<FormDataHttpBody>(
      R"({"type":"FORM_DATA","data":[{"type":"TEXT","key":"k","value":"v","x":1},null]})");
  ASSERT_TRUE(body.data);
  ASSERT_EQ(body.data->size(), 2u);
  EXPECT_EQ((*body.data)[0].key, "k");
  EXPECT_EQ((*body.data)[1].raw_json(), "null");
  EXPECT_EQ(
      Write(body),
      R"({"data":[{"key":"k","type":"TEXT","value":"v","x":1},{"type":""}],"type":"FORM_DATA"})");
  // Each level puts its own member name in front of the message, so the text reads from the outer
  // member to the inner one.
  FormDataHttpBody bad;
  EXPECT_EQ(ErrorText(bad.UnmarshalJSON(R"({"data":[{"key":5}],"type":"FORM_DATA"})")),
            "error reading 'data': error reading 'key': json: cannot unmarshal number into Go "
            "value of type string");
  HttpBody typed;
  EXPECT_EQ(ErrorText(typed.UnmarshalJSON(R"({"type":5})")),
            "error reading 'type': json: cannot unmarshal number into Go value of type "
            "models.HttpBodyType");
}

// `key` is a fixed member of the union as well as of the part. From stores the part's JSON with
// "part", but the union's own key is laid over it on writing, so "own" wins. Clear the union's key
// if the part's key should be written.
TEST(FormDataTest, UnionKeyIsLaidOverThePart) {
  FormData f;
  f.key = "own";
  TextFormData t;
  t.key = "part";
  t.type = "TEXT";
  t.value = "v";
  ASSERT_TRUE(f.FromTextFormData(t));
  EXPECT_EQ(Write(f), R"({"key":"own","type":"TEXT","value":"v"})");
  // The union does not read "value"; the file part does.
  auto part = Read<FormData>(R"({"type":"FILE","key":"k","value":"text"})");
  EXPECT_EQ(part.key, "k");
  const char* want =
      "error reading 'value': json: cannot unmarshal string into Go value of type models.HttpFile";
  EXPECT_EQ(ErrorText(part.AsFileFormData()), want);
  EXPECT_EQ(ErrorText(part.ValueByDiscriminator()), want);
  // Text parts refuse an object value the same way.
  auto file = Read<FormData>(R"({"type":"FILE","value":{"fileName":"a"}})");
  EXPECT_TRUE(file.AsFileFormData());
  EXPECT_EQ(ErrorText(file.AsTextFormData()),
            "error reading 'value': json: cannot unmarshal object into Go value of type string");
  // Fixed members of unions match exactly, plain records ignore letter case.
  EXPECT_FALSE(Read<FormData>(R"({"Key":"k","type":"TEXT"})").key);
  auto p = Decode<HttpParam>(R"({"Key":"k","VALUE":"v","other":1})");
  EXPECT_EQ(p.key, "k");
  EXPECT_EQ(p.value, "v");
  EXPECT_EQ(Encode(p), R"({"key":"k","value":"v"})");
}

// An absent value is left out, while present but empty bytes give an empty string. The text "hi>"
// is chosen because its last six bits are 62, which standard Base64 writes as "+" and the URL
// variant as "-".
TEST(HttpFileTest, BytesAreBase64) {
  EXPECT_EQ(Encode(HttpFile()), "{}");
  HttpFile f;
  f.bytes.emplace();
  EXPECT_EQ(Encode(f), R"({"bytes":""})");
  f.bytes->data = "hi>";
  f.file_name = "a.txt";
  EXPECT_EQ(Encode(f), R"({"bytes":"aGk+","fileName":"a.txt"})");
  EXPECT_EQ(Decode<HttpFile>(R"({"bytes":"aGk+"})").bytes->data, "hi>");
  // The first text is one character short of a group of four and has no padding, and the second
  // has a character outside the alphabet. Both must fail rather than decode in part.
  for (const char* bad : {R"({"bytes":"aGk"})", R"({"bytes":"a*k+"})"}) {
    HttpFile g;
    EXPECT_FALSE(json::Decode(bad, g)) << bad;
  }
}

}  // namespace
}  // namespace vorn::models
