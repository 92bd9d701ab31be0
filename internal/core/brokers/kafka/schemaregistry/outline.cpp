#include "internal/core/brokers/kafka/schemaregistry/outline.hpp"

#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_reader.hpp"

namespace vorn::kafka::schemaregistry {
namespace {

// The value as a JSON string, nothing when missing or not a string.
std::optional<std::string> JSONString(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->text();
}

std::optional<json::Value> ParseObject(std::string_view text) {
  auto v = json::ParseAnswer(text);
  if (!v || !v->is_object()) return std::nullopt;
  return std::move(*v);
}

std::string RecordName(const json::Value& rec) {
  return JSONString(rec.Find("name")).value_or("record");
}

std::vector<models::KafkaSrObject> ParseAvroStructure(std::string_view schema) {
  auto v = ParseObject(schema);
  if (!v || JSONString(v->Find("type")) != "record") return {};
  models::KafkaSrObject obj;
  obj.name = RecordName(*v);
  obj.type = "record";
  std::vector<models::KafkaSrField> fields;
  if (const json::Value* fs = v->Find("fields"); fs != nullptr && fs->is_array()) {
    for (const auto& f : fs->array()) {
      models::KafkaSrField field;
      if (!f.is_object()) {
        field.name = "";
        field.type = "unknown";
        fields.push_back(std::move(field));
        continue;
      }
      field.name = JSONString(f.Find("name")).value_or("");
      const json::Value* t = f.Find("type");
      if (auto s = JSONString(t)) {
        field.type = *s;
      } else if (t != nullptr && t->is_object() && JSONString(t->Find("type")) == "record") {
        field.type = RecordName(*t);
      } else {
        field.type = "unknown";
      }
      fields.push_back(std::move(field));
    }
  }
  obj.fields = std::move(fields);
  return {std::move(obj)};
}

std::vector<models::KafkaSrObject> ParseJSONSchemaStructure(std::string_view schema) {
  auto v = ParseObject(schema);
  if (!v || JSONString(v->Find("type")) != "object") return {};
  models::KafkaSrObject obj;
  obj.name = JSONString(v->Find("title")).value_or("Object");
  obj.type = "object";
  std::vector<models::KafkaSrField> fields;
  if (const json::Value* props = v->Find("properties"); props != nullptr && props->is_object()) {
    // In the document's order.
    for (const auto& m : props->object()) {
      models::KafkaSrField field;
      field.name = m.key;
      std::string type = "unknown";
      if (m.value.is_object()) {
        if (auto t = JSONString(m.value.Find("type"))) {
          type = *t;
          auto title = JSONString(m.value.Find("title"));
          if (type == "object" && title && !title->empty()) type = *title;
        }
      }
      field.type = std::move(type);
      fields.push_back(std::move(field));
    }
  }
  obj.fields = std::move(fields);
  return {std::move(obj)};
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The name of every `<keyword> <name> {` in the text, in order: the keyword (anywhere, even at the
// end of a longer word), at least one blank, a name of letters, digits and "_", blanks or none and
// the opening brace. Each character is looked at a bounded number of times: neither keyword
// begins again inside itself, nor inside the blanks after it, nor inside a name it is not followed
// by.
void AddDeclarations(std::string_view text, std::string_view keyword, const char* kind,
                     std::vector<models::KafkaSrObject>& out) {
  size_t at = text.find(keyword);
  while (at != std::string_view::npos) {
    size_t i = at + keyword.size();
    const size_t blanks = i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == blanks) {
      at = text.find(keyword, i);
      continue;
    }
    const size_t name_at = i;
    while (i < text.size() && IsWordChar(text[i])) ++i;
    const size_t name_end = i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (name_end > name_at && i < text.size() && text[i] == '{') {
      models::KafkaSrObject obj;
      obj.name = std::string(text.substr(name_at, name_end - name_at));
      obj.type = kind;
      out.push_back(std::move(obj));
      ++i;
    } else {
      i = name_at;  // the name may end in the keyword again
    }
    at = text.find(keyword, i);
  }
}

std::vector<models::KafkaSrObject> ParseProtobufStructure(std::string_view schema) {
  std::vector<models::KafkaSrObject> out;
  AddDeclarations(schema, "message", "message", out);
  AddDeclarations(schema, "enum", "enum", out);
  return out;
}

}  // namespace

std::optional<std::string> InferSchemaTypeFromPayload(std::string_view schema) {
  auto v = ParseObject(text::TrimSpace(schema));
  if (!v) return std::nullopt;
  auto t = JSONString(v->Find("type"));
  if (t == "array" || t == "object") return "JSON";
  if (t == "record") return "AVRO";
  return std::nullopt;
}

std::string ResolveSchemaTypeKind(std::string_view reported, std::string_view schema) {
  std::string_view t = text::TrimSpace(reported);
  if (!t.empty()) return std::string(t);
  return InferSchemaTypeFromPayload(schema).value_or("AVRO");
}

std::vector<models::KafkaSrObject> ParseSchemaStructure(std::string_view schema,
                                                        std::string_view schema_type) {
  if (schema.empty()) return {};
  std::string t = text::AsciiUpper(schema_type);
  if (t == "JSON") return ParseJSONSchemaStructure(schema);
  if (t == "PROTOBUF") return ParseProtobufStructure(schema);
  return ParseAvroStructure(schema);
}

}  // namespace vorn::kafka::schemaregistry
