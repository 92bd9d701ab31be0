// The task-property unions of scenario nodes and their step records.
#include <gtest/gtest.h>

#include "pkg/models/model_test_util.hpp"
#include "pkg/models/tasks.gen.hpp"

namespace vorn::models {
namespace {

using testing::Decode;
using testing::Encode;
using testing::ErrorText;
using testing::Read;
using testing::Write;

TEST(TaskPropertiesDtoTest, EncodingOverRaw) {
  TaskPropertiesDto t;
  // `type` is written even when empty, whereas the optional `has_error_event` appears once it has
  // a value.
  EXPECT_EQ(Write(t), R"({"type":""})");
  t.has_error_event = true;
  EXPECT_EQ(Write(t), R"({"hasErrorEvent":true,"type":""})");
  auto p = Read<TaskPropertiesDto>(R"({"type":"TIMER","hasErrorEvent":false,"duration":"PT1S"})");
  EXPECT_EQ(Write(p), R"({"duration":"PT1S","hasErrorEvent":false,"type":"TIMER"})");
  // Clearing the typed member does not delete the key: the false from the raw JSON shows again.
  // Assigning a value, as below, is what changes the written text.
  p.has_error_event.reset();
  EXPECT_EQ(Write(p), R"({"duration":"PT1S","hasErrorEvent":false,"type":"TIMER"})");
  p.has_error_event = true;
  EXPECT_EQ(Write(p), R"({"duration":"PT1S","hasErrorEvent":true,"type":"TIMER"})");
  // Without "type" it is written with the empty text; a repeated name keeps the later value.
  EXPECT_EQ(Write(Read<TaskPropertiesDto>(R"({"x":1})")), R"({"type":"","x":1})");
  auto twice = Read<TaskPropertiesDto>(R"({"type":"A","x":1,"type":"REST","x":2})");
  EXPECT_EQ(twice.type, "REST");
  EXPECT_EQ(Write(twice), R"({"type":"REST","x":2})");
}

TEST(TaskPropertiesDtoTest, DiscriminatorTables) {
  struct Case {
    const char* type;
    // Tells whether the unversioned union knows the type; for the others the read succeeds and
    // just the selection fails.
    bool v0;  // a member of version 0
  };
  // PAUSE is unknown here although TIMER selects the pause record, and lower-case "rest" is
  // unknown because the comparison is exact.
  for (const Case& c : {Case{"PAUSE", false}, Case{"TIMER", true}, Case{"START", false},
                        Case{"rest", false}, Case{"SUB_PROCESS", true}, Case{"SEND_SQL", true}}) {
    std::string json = std::string(R"({"type":")") + c.type + R"(","duration":"PT5S"})";
    auto v0 = Read<TaskPropertiesDto>(json).ValueByDiscriminator();
    if (c.v0) {
      EXPECT_TRUE(v0) << c.type;
    } else {
      EXPECT_EQ(ErrorText(v0), std::string("unknown discriminator value: ") + c.type);
    }
  }
  auto timer =
      Read<TaskPropertiesDto>(R"({"type":"TIMER","duration":"PT5S"})").ValueByDiscriminator();
  EXPECT_EQ(std::get<PausePropertiesDto>(*timer).duration, "PT5S");
  // Version 1 accepts both names for the same pause record, unlike the unversioned union above.
  for (const char* t : {"PAUSE", "TIMER"}) {
    auto v1 =
        Read<TaskPropertiesV1Dto>(std::string(R"({"type":")") + t + "\"}").ValueByDiscriminator();
    ASSERT_TRUE(v1) << t;
    EXPECT_TRUE(std::holds_alternative<PausePropertiesV1Dto>(*v1)) << t;
  }
  const char* sub = R"({"hasErrorEvent":true,"type":"SUB_PROCESS","x":1})";
  auto sp = Read<TaskPropertiesDto>(sub).ValueByDiscriminator();
  // SUB_PROCESS has the union type itself as its alternative. It carries the input text unchanged,
  // and the typed `has_error_event` is read from it as well.
  ASSERT_TRUE(std::holds_alternative<TaskPropertiesDto>(*sp));
  EXPECT_EQ(std::get<TaskPropertiesDto>(*sp).raw_json(), sub);
  EXPECT_EQ(std::get<TaskPropertiesDto>(*sp).has_error_event, true);
  auto sp1 = Read<TaskPropertiesV1Dto>(sub).ValueByDiscriminator();
  ASSERT_TRUE(std::holds_alternative<TaskPropertiesV1Dto>(*sp1));
  // A null type counts as the empty text: the read succeeds and the selection reports an empty
  // discriminator.
  EXPECT_EQ(ErrorText(Read<TaskPropertiesDto>(R"({"type":null})").ValueByDiscriminator()),
            "unknown discriminator value: ");
}

TEST(TaskPropertiesDtoTest, FromSetsTypeOnlyInVersion0) {
  PausePropertiesDto pause;
  pause.type = "PAUSE";
  pause.duration = "PT1S";
  TaskPropertiesDto t;
  // From overrides the record's own type: PAUSE is stored in the raw JSON, but the union gets
  // TIMER, and that is what is written.
  ASSERT_TRUE(t.FromPausePropertiesDto(pause));
  EXPECT_EQ(Write(t), R"({"duration":"PT1S","type":"TIMER"})");
  EXPECT_EQ(*t.Discriminator(), "PAUSE") << "the member's own type is in the raw JSON";
  SendMessagePropertiesV1Dto send;
  send.type = "SEND_MESSAGE";
  TaskPropertiesV1Dto t1;
  // The version 1 From leaves the union's `type` alone. It stays empty and, on writing, covers the
  // SEND_MESSAGE in the raw JSON, so a caller has to set the type itself.
  ASSERT_TRUE(t1.FromSendMessagePropertiesV1Dto(send));
  EXPECT_EQ(Write(t1), R"({"type":""})");
  // `conditions` is a typed plain record, so the unknown "x" is dropped on reading. On writing the
  // whole typed object replaces the raw one, leaving {} instead of {"x":1}.
  auto c = Read<TaskPropertiesV1Dto>(R"({"conditions":{"x":1},"type":"SCRIPT"})");
  ASSERT_TRUE(c.conditions);
  EXPECT_FALSE(c.conditions->number_of_repetition);
  EXPECT_EQ(Write(c), R"({"conditions":{},"type":"SCRIPT"})");
  TaskPropertiesV1Dto bad;
  EXPECT_EQ(ErrorText(bad.UnmarshalJSON(R"({"conditions":{"numberOfRepetition":"2"}})")),
            "error reading 'conditions': json: cannot unmarshal string into Go struct field "
            "TaskConditionsDto.numberOfRepetition of type int64");
}

TEST(TaskPropertiesDtoTest, MergeKeepsRawMembersAndNumbers) {
  RestPropertiesDto rest;
  rest.request_id = 7;
  rest.type = "REST";
  TaskPropertiesDto empty;
  // Merging also works on a union that has no raw JSON yet; the result is then the record's own
  // encoding.
  ASSERT_TRUE(empty.MergeRestPropertiesDto(rest));
  EXPECT_EQ(empty.raw_json(), R"({"requestId":7,"type":"REST"})");
  // Merging goes by top-level key: "requestId" changes from 1 to 7 and "type" from TIMER to REST,
  // while "o" and "rate" stay. The number keeps its text 1.50, so it is not parsed and printed
  // again.
  auto t = Read<TaskPropertiesDto>(R"({"type":"TIMER","rate":1.50,"requestId":1,"o":{"a":1}})");
  ASSERT_TRUE(t.MergeRestPropertiesDto(rest));
  // Unlike a change to the raw JSON alone, merging also updates the typed member.
  EXPECT_EQ(t.type, "REST");
  EXPECT_EQ(t.raw_json(), R"({"o":{"a":1},"rate":1.50,"requestId":7,"type":"REST"})");
}

TEST(RestPropertiesDtoTest, Cases) {
  RestPropertiesDto built;
  EXPECT_EQ(Write(built), R"({"type":""})");
  built.request_id = 7;
  built.type = "REST";
  EXPECT_EQ(Write(built), R"({"requestId":7,"type":"REST"})");
  auto r = Read<RestPropertiesDto>(R"({"type":"REST","requestId":5,"collectionId":2,"note":"x"})");
  EXPECT_EQ(Write(r), R"({"collectionId":2,"note":"x","requestId":5,"type":"REST"})");
  // The value 5 is still in the raw JSON, so clearing the typed member does not change the written
  // text.
  r.request_id.reset();
  EXPECT_EQ(Write(r), R"({"collectionId":2,"note":"x","requestId":5,"type":"REST"})");
  RestPropertiesV1Dto v1;
  // An optional set to false is written, as is an empty `conditions` object; what counts is
  // whether the member is present, not its value.
  v1.has_error_event = false;
  v1.conditions.emplace();
  v1.collection_id = 1;
  EXPECT_EQ(Write(v1), R"({"collectionId":1,"conditions":{},"hasErrorEvent":false,"type":""})");
  ScriptPropertiesDto script;
  script.script = "x";
  script.type = "SCRIPT";
  RestPropertiesDto on;
  on.type = "REST";
  // The script text comes in through the raw JSON, but the record keeps its own type, so REST is
  // written and not SCRIPT.
  ASSERT_TRUE(on.FromScriptPropertiesDto(script));
  EXPECT_EQ(Write(on), R"({"script":"x","type":"REST"})");
  RestPropertiesDto obj;
  // In this record the binding rules are one text that itself contains JSON, so an object in their
  // place is refused. The next read shows the escaped form being unpacked into the member.
  EXPECT_EQ(ErrorText(obj.UnmarshalJSON(R"({"bindingRules":{"a":"b"}})")),
            "error reading 'bindingRules': json: cannot unmarshal object into Go value of type "
            "string");
  EXPECT_EQ(Read<RestPropertiesDto>(R"({"bindingRules":"{\"a\":\"%{b}\"}"})").binding_rules,
            R"({"a":"%{b}"})");
  // Reading into a filled record does not reset it first: an absent key leaves the earlier 3 in
  // place, and an explicit null clears it. Use a new record where old values must not remain.
  auto held = Read<RestPropertiesDto>(R"({"requestId":3})");
  ASSERT_TRUE(held.UnmarshalJSON("{}"));
  EXPECT_EQ(held.request_id, 3);
  ASSERT_TRUE(held.UnmarshalJSON(R"({"requestId":null})"));
  EXPECT_FALSE(held.request_id);
  RestPropertiesDto list;
  EXPECT_EQ(ErrorText(list.UnmarshalJSON("[1]")),
            "json: cannot unmarshal array into Go value of type map[string]json.RawMessage");
  // The raw JSON is stored even though the read fails, so a later write trips over the same array.
  // A record whose read failed should not be written.
  EXPECT_EQ(list.raw_json(), "[1]");
  EXPECT_TRUE(Write(list).starts_with("error: json: cannot unmarshal array"));
  HeaderBindingRuleDto h;
  h.header = "h";
  h.property_name = "p";
  EXPECT_EQ(Encode(h), R"({"header":"h","propertyName":"p"})");
}

TEST(PausePropertiesDtoTest, Cases) {
  EXPECT_EQ(Write(PausePropertiesDto()), R"({"type":""})");
  auto p = Read<PausePropertiesDto>(R"({"type":"TIMER","duration":"PT10S","later":{"b":1}})");
  EXPECT_EQ(Write(p), R"({"duration":"PT10S","later":{"b":1},"type":"TIMER"})");
  // Both nulls read as empty, but they are written differently: the absent optional leaves the raw
  // null, while `type` is not optional and replaces it with "".
  auto n = Read<PausePropertiesDto>(R"({"duration":null,"type":null})");
  EXPECT_FALSE(n.duration);
  EXPECT_EQ(n.type, "");
  EXPECT_EQ(Write(n), R"({"duration":null,"type":""})");
  // A timer record reads as a read-message record and back.
  auto as = p.AsReadMessagePropertiesDto();
  ASSERT_TRUE(as);
  EXPECT_EQ(as->type, "TIMER");
  EXPECT_FALSE(as->timeout);
  ReadMessagePropertiesDto read;
  read.timeout = 30;
  read.type = "READ_MESSAGE";
  PausePropertiesDto timer;
  timer.duration = "PT10S";
  timer.type = "TIMER";
  // The timer keeps its duration and type, and the timeout of 30 comes along through the raw JSON.
  ASSERT_TRUE(timer.FromReadMessagePropertiesDto(read));
  EXPECT_EQ(Write(timer), R"({"duration":"PT10S","timeout":30,"type":"TIMER"})");
}

TEST(ReadMessagePropertiesDtoTest, Cases) {
  const char* props =
      R"({"type":"READ_MESSAGE","queueSelector":{"brokerType":"KAFKA","brokerName":"b",)"
      R"("topicName":"t"},"seekDirection":"TAILING"})";
  // The typed selector knows just the broker type, and its encoding replaces the whole raw object,
  // so "brokerName" and "topicName" are lost on writing.
  auto r = Read<ReadMessagePropertiesDto>(props);
  ASSERT_TRUE(r.queue_selector);
  EXPECT_EQ(r.queue_selector->broker_type, "KAFKA");
  EXPECT_EQ(Write(r), R"({"queueSelector":{"brokerType":"KAFKA"},"seekDirection":"TAILING",)"
                      R"("type":"READ_MESSAGE"})");
  // The union has no typed selector, so the nested object survives in full and in its input order;
  // sorting applies to the top-level keys.
  EXPECT_EQ(Write(Read<TaskPropertiesDto>(props)),
            R"({"queueSelector":{"brokerType":"KAFKA","brokerName":"b","topicName":"t"},)"
            R"("seekDirection":"TAILING","type":"READ_MESSAGE"})");
  // Decoding the selector into its own record is what gives access to the name and topic.
  auto k = Decode<KafkaSelectorDto>(R"({"brokerType":"KAFKA","brokerName":"b","topicName":"t"})");
  EXPECT_EQ(Encode(k), R"({"brokerName":"b","brokerType":"KAFKA","topicName":"t"})");
  EXPECT_EQ(Encode(KsqlDbSelectorDto()), R"({"brokerName":"","brokerType":"","topicName":""})");
  // ETCD is taken as it is; reading does not limit the broker type to the selectors used here.
  EXPECT_EQ(Read<ReadMessagePropertiesDto>(R"({"queueSelector":{"brokerType":"ETCD"}})")
                .queue_selector->broker_type,
            "ETCD");
  for (const char* bad : {R"({"bindingRules":{"a":1}})", R"({"bindingRules":[1]})"}) {
    ReadMessagePropertiesDto m;
    EXPECT_TRUE(ErrorText(m.UnmarshalJSON(bad)).starts_with("error reading 'bindingRules': "));
  }
  // Integer members refuse a fraction, a value one above the int64 maximum of 9223372036854775807,
  // and the exponent form, even though 2e1 equals the whole number 20.
  for (const char* bad : {R"({"timeout":1.5})", R"({"timeout":9223372036854775808})",
                          R"({"seekDeepInMinutes":2e1})"}) {
    ReadMessagePropertiesDto m;
    EXPECT_TRUE(ErrorText(m.UnmarshalJSON(bad)).starts_with("error reading '")) << bad;
  }
}

TEST(SendSqlPropertiesDtoTest, Cases) {
  SendSqlPropertiesDto s;
  s.sql = "select 1";
  s.timeout = 30;
  EXPECT_EQ(Write(s), R"({"sql":"select 1","timeout":30,"type":""})");
  // Objects under unknown keys are copied as they are, so "z" stays before "a" while the outer
  // keys are sorted.
  auto r = Read<SendSqlPropertiesDto>(R"({"type":"SEND_SQL","sql":"q","extra":{"z":1,"a":2}})");
  EXPECT_EQ(Write(r), R"({"extra":{"z":1,"a":2},"sql":"q","type":"SEND_SQL"})");
  auto t = Read<SendSqlPropertiesDto>(R"({"timeout":5})");
  // Clearing brings back the raw 5, and setting 6 overrides it; the raw JSON itself is not touched
  // by either step.
  t.timeout.reset();
  EXPECT_EQ(Write(t), R"({"timeout":5,"type":""})");
  t.timeout = 6;
  EXPECT_EQ(Write(t), R"({"timeout":6,"type":""})");
  // Each literal is tried on both integer members, and the error must name the key at fault. 1e3
  // is refused for its form, not its value.
  for (const char* v : {"2.5", "1e3", "\"7\""}) {
    for (const char* key : {"timeout", "connectionCredentialsId"}) {
      SendSqlPropertiesDto bad;
      std::string json = std::string("{\"") + key + "\":" + v + "}";
      EXPECT_TRUE(ErrorText(bad.UnmarshalJSON(json))
                      .starts_with(std::string("error reading '") + key + "': "))
          << json;
    }
  }
  // The differently cased key stays in the raw JSON without filling `sql`, and the record accepts
  // a type that belongs to another record.
  auto other = Read<SendSqlPropertiesDto>(R"({"Sql":"q","type":"REST"})");
  EXPECT_FALSE(other.sql);
  EXPECT_EQ(other.type, "REST");
  EXPECT_EQ(Write(other), R"({"Sql":"q","type":"REST"})");
  // Null and an empty list are told apart: null gives an absent member, [] a present list with no
  // elements, which is written as [].
  auto none = Read<SendSqlPropertiesDto>(R"({"bindingRules":null})");
  EXPECT_FALSE(none.binding_rules);
  auto empty = Read<SendSqlPropertiesDto>(R"({"bindingRules":[]})");
  ASSERT_TRUE(empty.binding_rules);
  EXPECT_EQ(Write(empty), R"({"bindingRules":[],"type":""})");
  // The elements are plain records, so "ENABLED" matches regardless of case and "x" is dropped.
  // The null element is not skipped; it becomes a rule with no members set.
  auto rules = Read<SendSqlPropertiesDto>(
      R"({"bindingRules":[{"propertyName":"p","ENABLED":true,"columnName":"c","x":1},null]})");
  ASSERT_EQ(rules.binding_rules->size(), 2u);
  // The fresh record has no raw JSON, so the text below shows what the typed rules alone hold, the
  // null element being written as {}.
  SendSqlPropertiesDto copy;
  copy.binding_rules = rules.binding_rules;
  EXPECT_EQ(
      Write(copy),
      R"({"bindingRules":[{"columnName":"c","enabled":true,"propertyName":"p"},{}],"type":""})");
  SendSqlPropertiesDto bad_rule;
  EXPECT_EQ(ErrorText(bad_rule.UnmarshalJSON(R"({"bindingRules":[{"enabled":"yes"}]})")),
            "error reading 'bindingRules': json: cannot unmarshal string into Go struct field "
            "DataBindingRuleDto.enabled of type bool");
  SendMessagePropertiesDto msg;
  msg.template_header_id = 9;
  msg.type = "SEND_MESSAGE";
  SendSqlPropertiesDto sql;
  sql.sql = "q";
  // The type of `sql` is empty and still covers the SEND_MESSAGE from the raw JSON;
  // "templateHeaderId" has no typed member here and passes through.
  ASSERT_TRUE(sql.FromSendMessagePropertiesDto(msg));
  EXPECT_EQ(Write(sql), R"({"sql":"q","templateHeaderId":9,"type":""})");
}

TEST(SubScenarioPropertiesDtoTest, Cases) {
  SubScenarioPropertiesDto bad;
  EXPECT_EQ(ErrorText(bad.UnmarshalJSON(R"({"inputVariables":{"a":1}})")),
            "error reading 'inputVariables': json: cannot unmarshal number into Go value of type "
            "string");
  // In a map of texts a null value becomes the empty text instead of an error, and of the two "b"
  // entries the later "y" remains.
  auto s = Read<SubScenarioPropertiesDto>(R"({"inputVariables":{"b":"x","a":null,"b":"y"}})");
  EXPECT_EQ(*s.input_variables, (std::map<std::string, std::string>{{"a", ""}, {"b", "y"}}));
  SubScenarioPropertiesDto built;
  // An empty but present map is written as {}, whereas an absent one would leave the key out.
  built.output_variables.emplace();
  built.input_variables = std::map<std::string, std::string>{{"z", "1"}, {"a", "2"}};
  EXPECT_EQ(Write(built), R"({"inputVariables":{"a":"2","z":"1"},"outputVariables":{},"type":""})");
  auto sub = Read<SubScenarioPropertiesDto>(
      R"({"hasErrorEvent":true,"type":"SUB_SCENARIO","scenarioId":3})");
  auto as = sub.AsSubProcessPropertiesDto();
  ASSERT_TRUE(as);
  // The new record gets the same raw text, and its typed members are read from that text, so the
  // type stays SUB_SCENARIO and is not changed to suit the target.
  EXPECT_EQ(as->raw_json(), sub.raw_json());
  EXPECT_EQ(as->has_error_event, true);
  EXPECT_EQ(as->type, "SUB_SCENARIO");
}

}  // namespace
}  // namespace vorn::models
