#include "internal/core/brokers/kafka/schemaregistry/outline.hpp"

#include <gtest/gtest.h>

namespace vorn::kafka::schemaregistry {
namespace {

TEST(SchemaOutlineTest, TypeResolution) {
  struct Case {
    std::string reported, schema, want;
  } cases[] = {
      {"", R"({"type":"object"})", "JSON"},
      {"", R"( {"type":"array"} )", "JSON"},
      {"", R"({"type":"record","name":"A"})", "AVRO"},
      {"", R"({"type":"enum"})", "AVRO"},
      {"", R"("string")", "AVRO"},
      {"", "", "AVRO"},
      {"", R"({"type":["a"]})", "AVRO"},
      {" PROTOBUF ", "syntax", "PROTOBUF"},
      {"json", R"({"type":"record"})", "json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveSchemaTypeKind(c.reported, c.schema), c.want) << c.reported << c.schema;
  }
}

// "name:type" of every field of each object, objects as "name/type".
std::string Describe(const std::vector<models::KafkaSrObject>& objs) {
  std::string out;
  for (const auto& o : objs) {
    out += *o.name + "/" + *o.type;
    if (o.fields) {
      out += "[";
      for (const auto& f : *o.fields) out += *f.name + ":" + *f.type + ",";
      out += "]";
    }
    out += ";";
  }
  return out;
}

TEST(SchemaOutlineTest, Outlines) {
  struct Case {
    std::string schema, type, want;
  } cases[] = {
      {R"({"type":"record","name":"User","fields":[{"name":"id","type":"long"},
          {"name":"u","type":["null","string"]},
          {"name":"addr","type":{"type":"record","name":"Address","fields":[]}},
          {"name":"anon","type":{"type":"record"}}, 7, {"type":"int"}]})",
       "AVRO", "User/record[id:long,u:unknown,addr:Address,anon:record,:unknown,:int,];"},
      {R"({"type":"record"})", "AVRO", "record/record[];"},
      {R"({"type":"enum","name":"E","symbols":["A"]})", "AVRO", ""},
      {R"({"type":"object","title":"Order","properties":{"z":{"type":"string"},
          "a":{"type":["string","null"]},"c":{"type":"object","title":"Customer"},
          "d":{"type":"object"},"e":5}})",
       "json", "Order/object[z:string,a:unknown,c:Customer,d:object,e:unknown,];"},
      {R"({"type":"object"})", "JSON", "Object/object[];"},
      {R"({"type":"record"})", "JSON", ""},
      {"syntax = \"proto3\";\nmessage A { int32 x = 1; message Inner {} }\nenum Color { RED = 0; "
       "}\n"
       "message B{}",
       "PROTOBUF", "A/message;Inner/message;B/message;Color/enum;"},
      {"message\n\tA\n{}\nsubmessage B {}\nmessageC {}\nmessage D; message E{ enum F\t{",
       "PROTOBUF", "A/message;B/message;E/message;F/enum;"},
      {"messagemessage A {} enum enum B {}", "PROTOBUF", "A/message;B/enum;"},
      // Long texts are read in one pass (a backtracking matcher recursed per character).
      {"message" + std::string(1 << 20, ' ') + "A {} enum " + std::string(1 << 20, 'e') + " {",
       "PROTOBUF", "A/message;" + std::string(1 << 20, 'e') + "/enum;"},
      {"message " + [] {
         std::string s;
         for (int i = 0; i < 20000; ++i) s += "message";
         return s;
       }() + " X {",
       "PROTOBUF", "X/message;"},
      {"", "AVRO", ""},
      {"", "JSON", ""},
      {"", "PROTOBUF", ""},
      {"not json", "AVRO", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(ParseSchemaStructure(c.schema, c.type)), c.want) << c.schema.substr(0, 80);
  }
}

}  // namespace
}  // namespace vorn::kafka::schemaregistry
