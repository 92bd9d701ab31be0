/*
 * Checks the base64 helpers, the sealing service and its JSON codec, then the database column
 * types that hold maps. The cipher tests drive the service directly or through EncryptedJSONCodec
 * and mostly compare error texts, so the prefixes added at each level are pinned too.
 * EncryptedProperties finds its codec in a process-wide slot, which the ColumnsTest fixture fills
 * before a test and clears after it. The plain column types at the end need no codec.
 */
#include "internal/core/security/encryption.hpp"

#include <gtest/gtest.h>

#include "internal/core/model/columns.hpp"
#include "internal/core/security/legacy_record_test_util.hpp"

namespace vorn::core::security {
namespace {

std::string Bytes(size_t n, char fill) { return std::string(n, fill); }

// The Result is dereferenced unchecked, as 32 bytes meet the length rule of Create. The fill
// character picks the master key, so services made with different characters cannot open each
// other's wrapped data keys.
std::shared_ptr<AESGCMEncryptionService> Service(char fill = 'k') {
  return *AESGCMEncryptionService::Create(Bytes(32, fill));
}

// A member that is absent comes out as an empty string through operator[]. The text itself must
// parse, because the result is dereferenced unchecked.
EncryptionPayload ReadPayload(const std::string& text) {
  auto m = *json::ReadStringMembers(text, {"content", "key", "iv"});
  return {m["content"], m["key"], m["iv"]};
}

TEST(Base64, StandardAlphabetWithPadding) {
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  // Bytes fb ff split into the six-bit values 62, 63 and 60, which covers "+" and "/", the two
  // symbols that the URL-safe alphabet replaces.
  EXPECT_EQ(Base64Encode("\xfb\xff"), "+/8=");
  for (const char* s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    EXPECT_EQ(*Base64Decode(Base64Encode(s)), s);
  }
  EXPECT_EQ(*Base64Decode("Zm9v\r\nYmFy"), "foobar");
  struct Bad {
    const char* text;
    const char* want;
  };
  // The offset depends on the damage. A last group cut short without padding reports the start of
  // the group (0), a missing second "=" the end of the text (3), a misplaced "=" or foreign
  // character its own place, and text after the padding its first byte (4).
  for (const Bad& b : {Bad{"Zm9", "illegal base64 data at input byte 0"},
                       Bad{"Zg", "illegal base64 data at input byte 0"},
                       Bad{"Zg=", "illegal base64 data at input byte 3"},
                       Bad{"Z===", "illegal base64 data at input byte 1"},
                       Bad{"Zm-v", "illegal base64 data at input byte 2"},
                       Bad{"Zg==Zg==", "illegal base64 data at input byte 4"}}) {
    auto r = Base64Decode(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error().Text(), b.want) << b.text;
  }
}

TEST(AESGCM, SealsUnderAFreshWrappedDataKey) {
  auto svc = Service();
  auto p = svc->Encrypt(R"({"password":"hunter2"})");
  ASSERT_TRUE(p) << p.error().Text();
  // At 64 bytes the wrapped key cannot be mistaken for a bare one of 16, 24 or 32, and the length
  // is what KeyFormOf goes by.
  EXPECT_EQ(Base64Decode(p->key)->size(), 64u);
  EXPECT_EQ(Base64Decode(p->iv)->size(), 16u);
  // GCM does not pad, so the output is the text plus a 16-byte tag: 22 + 16 = 38 bytes here.
  EXPECT_EQ(Base64Decode(p->content)->size(), std::string(R"({"password":"hunter2"})").size() + 16);
  EXPECT_EQ(KeyFormOf(*p), KeyForm::kWrapped);
  EXPECT_EQ(*svc->Decrypt(&*p), R"({"password":"hunter2"})");

  // Sealing the same text twice must give different records, or the stored column would show which
  // values are equal.
  auto again = svc->Encrypt(R"({"password":"hunter2"})");
  EXPECT_NE(again->key, p->key);
  EXPECT_NE(again->iv, p->iv);
  EXPECT_NE(again->content, p->content);

  auto nil = svc->Decrypt(nullptr);
  ASSERT_FALSE(nil);
  EXPECT_EQ(nil.error().Text(), "encryption payload is nil");
  // 16 bytes would do for AES-128, but the master key has one permitted length, 32.
  EXPECT_FALSE(AESGCMEncryptionService::Create(Bytes(16, 'k')));
}

TEST(AESGCM, RandomSourceFailuresNameTheValue) {
  int calls = 0;
  int fail_at = 0;
  // The counter goes up before the comparison, so fail_at 1 means the first draw and 0 would mean
  // no failure. Adding the counter to the fill makes the successive draws differ.
  auto random = [&](uint8_t* out, size_t n) -> Status {
    if (++calls == fail_at) return Fail("no entropy");
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i + calls);
    return {};
  };
  auto svc = *AESGCMEncryptionService::Create(Bytes(32, 'k'), random);
  // Encrypt must draw at least three times for the last case to fail. The second and third draws
  // share one text, so a reader of the error cannot tell them apart.
  const char* wants[] = {"generate encryption key: no entropy",
                         "generate encryption iv: no entropy",
                         "generate encryption iv: no entropy"};
  for (int i = 0; i < 3; ++i) {
    // The lambda holds both counters by reference, so resetting here makes fail_at count from the
    // start of the next Encrypt.
    calls = 0;
    fail_at = i + 1;
    auto p = svc->Encrypt("{}");
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().Text(), wants[i]);
  }
}

TEST(EncryptedJSONCodec, RefusesDamagedOrForeignRecords) {
  EncryptedJSONCodec codec(Service('a'));
  std::string sealed = *codec.EncodeStringMap({{"user", "u"}, {"password", "p"}});
  EXPECT_EQ(sealed.find("\"p\""), std::string::npos);
  // rfind with position 0 is a prefix test: "content" has to be the first member written.
  EXPECT_EQ(sealed.rfind("{\"content\":\"", 0), 0u);

  EncryptionPayload p = ReadPayload(sealed);
  EncryptionPayload tampered = p;
  // The replacement is another valid base64 character and always differs from the old one. The
  // text therefore still decodes, and the failure comes from the GCM tag check.
  tampered.content[5] = tampered.content[5] == 'A' ? 'B' : 'A';
  EncryptionPayload no_iv = p;
  no_iv.iv.clear();
  EncryptionPayload bad_key = p;
  bad_key.key = "!!";

  struct Case {
    std::string raw;
    std::string want;
  };
  // An object without the sealed members is not refused while parsing. Its key counts as empty and
  // the cipher then rejects size 0, which is why "{}" and an unsealed property map give the same
  // text.
  const Case cases[] = {
      {WritePayload(tampered),
       "decrypt json value: decrypt content: cipher: message authentication failed"},
      {WritePayload(no_iv),
       "decrypt json value: decrypt content: cipher: incorrect nonce length 0"},
      {WritePayload(bad_key),
       "decrypt json value: decode encryption key: illegal base64 data at input byte 0"},
      {"{}", "decrypt json value: create AES cipher: crypto/aes: invalid key size 0"},
      {R"({"user":"u","password":"p"})",
       "decrypt json value: create AES cipher: crypto/aes: invalid key size 0"},
      {"not json", "unmarshal encryption payload: invalid character 'n' at offset 0"},
  };
  for (const auto& c : cases) {
    // The destination starts with an entry, so a failed decode that cleared or partly filled it
    // would show.
    json::StringMap out{{"kept", "1"}};
    auto st = codec.DecodeStringMap(c.raw, &out);
    ASSERT_FALSE(st) << c.raw;
    EXPECT_EQ(st.error().Text().substr(0, c.want.size()), c.want) << c.raw;
    EXPECT_EQ(out, (json::StringMap{{"kept", "1"}}));
  }

  // Another master key cannot unwrap the data key.
  EncryptedJSONCodec other(Service('b'));
  json::StringMap out;
  auto st = other.DecodeStringMap(sealed, &out);
  ASSERT_FALSE(st);
  // The text ends with that of kErrDataKeyUnwrap, the cause InstallCodec looks for to recognise a
  // wrong master key.
  EXPECT_EQ(st.error().Text(),
            "decrypt json value: decode encryption key: unwrap data key: cipher: message "
            "authentication failed");

  // A sealed value that is not an object of texts.
  std::string sealed_list = *codec.Encode("[1,2]");
  auto wrong = codec.DecodeStringMap(sealed_list, &out);
  ASSERT_FALSE(wrong);
  // The list seals and decrypts like other JSON; it is the last step, reading the plaintext as a
  // map of texts, that refuses it.
  EXPECT_EQ(wrong.error().Text().rfind("unmarshal decrypted json value: ", 0), 0u);
  // An empty stored text leaves the destination as it was.
  json::StringMap untouched{{"a", "b"}};
  EXPECT_TRUE(codec.DecodeStringMap("", &untouched));
  EXPECT_EQ(untouched, (json::StringMap{{"a", "b"}}));
}

TEST(EncryptedJSONCodec, OpensLegacyBareKeyRecords) {
  EncryptedJSONCodec codec(Service());
  // The three sizes select AES-128, AES-192 and AES-256, so the reader has to choose its cipher by
  // the length of the stored key.
  for (size_t key_size : {16u, 24u, 32u}) {
    std::string legacy = LegacyRecord(Bytes(key_size, 'd'), R"({"url":"amqp://x"})");
    EXPECT_EQ(KeyFormOf(ReadPayload(legacy)), KeyForm::kBare);
    json::StringMap out;
    auto st = codec.DecodeStringMap(legacy, &out);
    ASSERT_TRUE(st) << key_size << ": " << st.error().Text();
    EXPECT_EQ(out, (json::StringMap{{"url", "amqp://x"}}));
  }
  std::string odd = LegacyRecord(Bytes(32, 'd'), "{}");
  EncryptionPayload p = ReadPayload(odd);
  // 20 bytes is neither an AES key size nor the wrapped length. Decoding still hands the key to
  // the cipher, whose error names the size.
  p.key = Base64Encode(Bytes(20, 'd'));
  EXPECT_EQ(KeyFormOf(p), KeyForm::kInvalid);
  json::StringMap out;
  auto st = codec.DecodeStringMap(WritePayload(p), &out);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "decrypt json value: create AES cipher: crypto/aes: invalid key size 20");
}

class ColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model::SetEncryptedPropertiesCodec(std::make_shared<EncryptedJSONCodec>(Service()));
  }
  void TearDown() override { model::SetEncryptedPropertiesCodec(nullptr); }
};

TEST_F(ColumnsTest, EncryptedPropertiesSealEveryValueAfresh) {
  model::EncryptedProperties absent;
  model::EncryptedProperties empty = model::StringMap{};
  for (const auto* props : {&absent, &empty}) {
    auto v = props->Value();
    ASSERT_TRUE(v);
    // Starts with an entry, so a size of 0 afterwards proves that Scan replaced the content.
    // Absent and empty maps both read back as present and empty: the difference is lost in
    // storage.
    model::EncryptedProperties back = model::StringMap{{"x", "y"}};
    ASSERT_TRUE(back.Scan(std::get<std::string>(*v)));
    EXPECT_FALSE(back.Absent());
    EXPECT_EQ(back.Size(), 0u);
  }
  model::EncryptedProperties props = model::StringMap{{"password", "s3cret"}, {"url", "nats://h"}};
  auto a = props.Value();
  auto b = props.Value();
  ASSERT_TRUE(a && b);
  EXPECT_NE(std::get<std::string>(*a), std::get<std::string>(*b));
  EXPECT_EQ(std::get<std::string>(*a).find("s3cret"), std::string::npos);
  model::EncryptedProperties read;
  // The same record is accepted as a blob as well as a string.
  ASSERT_TRUE(
      read.Scan(sql::Blob(std::get<std::string>(*b).begin(), std::get<std::string>(*b).end())));
  EXPECT_EQ(read, props);
  EXPECT_EQ(read.Get("password"), "s3cret");
  // A missing name gives an empty text, so Get alone cannot tell it from a stored empty value.
  EXPECT_EQ(read.Get("missing"), "");

  model::EncryptedProperties null_col;
  // NULL and empty text both mean a present, empty map here, unlike JSONMap, which becomes absent
  // on NULL and refuses empty text.
  ASSERT_TRUE(null_col.Scan(sql::Null{}));
  EXPECT_FALSE(null_col.Absent());
  ASSERT_TRUE(null_col.Scan(std::string()));
  EXPECT_EQ(null_col.Size(), 0u);

  auto num = read.Scan(int64_t{5});
  ASSERT_FALSE(num);
  EXPECT_EQ(num.error().Text(), "failed to scan EncryptedProperties: expected []byte or string");
  ASSERT_FALSE(read.Scan(std::string("{}")));
  EXPECT_EQ(read.Get("password"), "s3cret");  // a failed read keeps the previous content

  // Without a codec, writing fails instead of storing plain text. Scan reports the missing codec
  // even though "x" is not a valid record either.
  model::SetEncryptedPropertiesCodec(nullptr);
  EXPECT_EQ(props.Value().error().Text(),
            "failed to encode EncryptedProperties: codec is not configured");
  EXPECT_EQ(read.Scan(std::string("x")).error().Text(),
            "failed to scan EncryptedProperties: codec is not configured");
}

TEST(Columns, PropertiesMapAccess) {
  model::Properties absent;
  // Set on an absent map is dropped and does not create one; the map below starts empty but
  // present, and keeps its entry.
  absent.Set("a", "b");
  absent.Remove("a");
  EXPECT_TRUE(absent.Absent());
  EXPECT_EQ(absent.Get("a"), "");
  model::Properties p = model::StringMap{};
  p.Set("a", "b");
  EXPECT_EQ(p.Get("a"), "b");
  p.Remove("a");
  EXPECT_EQ(p.Size(), 0u);
}

TEST(Columns, PlainMapsAsTheyAreStored) {
  auto bytes = [](std::string_view s) { return sql::Param(sql::Blob(s.begin(), s.end())); };

  // Absent is stored as NULL and empty as "{}", so this type keeps the two apart. Names are
  // written in sorted order, whatever the order they were given in.
  EXPECT_EQ(model::JSONMap().Value(), sql::Param(sql::Null{}));
  EXPECT_EQ(model::JSONMap(model::StringMap{}).Value(), bytes("{}"));
  EXPECT_EQ(model::JSONMap({{"b", "1"}, {"a", "2"}}).Value(), bytes(R"({"a":"2","b":"1"})"));
  model::JSONMap jm;
  ASSERT_TRUE(jm.Scan(std::string(R"({"k":"v"})")));
  EXPECT_EQ(jm.Get("k"), "v");
  ASSERT_TRUE(jm.Scan(sql::Null{}));
  EXPECT_TRUE(jm.Absent());
  EXPECT_FALSE(jm.Scan(std::string()));
  EXPECT_EQ(jm.Scan(int64_t{1}).error().Text(), "unsupported type: int64");
  EXPECT_EQ(jm.Scan(2.5).error().Text(), "unsupported type: float64");

  EXPECT_EQ(model::WarningsMap().Value(), sql::Param(sql::Null{}));
  EXPECT_EQ(model::WarningsMap(model::WarningsMap::Map{}).Value(), bytes("{}"));
  model::WarningsMap wm;
  ASSERT_TRUE(wm.Scan(sql::Blob{'{', '"', 't', '"', ':', '[', '"', 'x', '"', ']', '}'}));
  EXPECT_EQ(wm.Get().at("t"), std::vector<std::string>{"x"});
  ASSERT_TRUE(wm.Scan(sql::Null{}));
  EXPECT_TRUE(wm.Absent());
  EXPECT_FALSE(wm.Scan(std::string()));
  EXPECT_EQ(wm.Scan(int64_t{1}).error().Text(),
            "failed to scan WarningsMap: expected []byte or string");

  // ActionArgs is stored as text rather than a blob and has no NULL form: an absent map is written
  // as "{}", and NULL or empty text reads back as a present, empty one.
  EXPECT_EQ(model::ActionArgs().Value(), sql::Param(std::string("{}")));
  EXPECT_EQ(model::ActionArgs({{"name", "t"}}).Value(), sql::Param(std::string(R"({"name":"t"})")));
  model::ActionArgs aa;
  for (const sql::Value& v : {sql::Value(sql::Null{}), sql::Value(std::string())}) {
    ASSERT_TRUE(aa.Scan(v));
    EXPECT_FALSE(aa.Absent());
    EXPECT_EQ(aa.Size(), 0u);
  }
  EXPECT_EQ(aa.Scan(int64_t{1}).error().Text(),
            "failed to scan ActionArgs: expected []byte or string");
}

}  // namespace
}  // namespace vorn::core::security
