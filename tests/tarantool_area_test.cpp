// The Tarantool services against the tests' own server: spaces, tuples, the queue module's tubes
// and tasks, and outside text that never becomes Lua code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "internal/core/brokers/tarantool/adapter.hpp"
#include "internal/core/brokers/tarantool/lua.hpp"
#include "internal/core/brokers/tarantool/service/queues.hpp"
#include "internal/core/brokers/tarantool/service/spaces.hpp"
#include "internal/platform/log/logger.hpp"
#include "tests/support/tarantool.hpp"
#include "tests/tarantool_test_support.hpp"

namespace vorn::tarantool {
namespace {

class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::StartTarantool();
    adapter.UpdateBrokers(
        {}, {StoredBroker("tt", "tcp://127.0.0.1:" + std::to_string(testing::TarantoolPort()))});
  }
  // Runs Lua on the server directly, for fixtures and checks.
  std::vector<Value> Lua(const std::string& text) {
    auto c = brokers->GetClient({}, "tt");
    EXPECT_TRUE(c);
    auto r = c->conn->Eval(text, {}, {});
    EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().Text());
    return r ? *r : std::vector<Value>{};
  }
  Value Json(std::string_view text) {
    auto v = ParseJson(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : Value();
  }

  log::Logger logger{log::Level::kFatal, log::Logger::Format::kConsole};
  std::shared_ptr<BrokerService> brokers =
      std::make_shared<BrokerService>(std::make_shared<TarantoolBrokerStorage>(),
                                      std::make_shared<ClientService>(&logger), &logger);
  AdapterService adapter{brokers, &logger};
  std::shared_ptr<SpaceService> spaces = std::make_shared<SpaceService>(brokers);
  std::shared_ptr<TupleService> tuples = std::make_shared<TupleService>(brokers, spaces);
  std::shared_ptr<QueueService> queues = std::make_shared<QueueService>(brokers);
  TaskService tasks{brokers, queues, tuples};
};

TEST_F(Services, SpacesAreCreatedListedReadAndDropped) {
  models::TarantoolCreateSpaceRequestDto bad;
  bad.field_defs = {models::TarantoolFieldDef{"id", std::nullopt, "UNSIGNED"}};
  auto refused = spaces->CreateSpace({}, "tt", "people", bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "primary index should be INTEGER or STRING type");
  bad.field_defs = {models::TarantoolFieldDef{"id", true, "INTEGER"}};
  EXPECT_EQ(spaces->CreateSpace({}, "tt", "people", bad).error().Text(),
            "primary index should not be nullable");

  models::TarantoolCreateSpaceRequestDto req;
  req.field_defs = {models::TarantoolFieldDef{"id", std::nullopt, "STRING"},
                    models::TarantoolFieldDef{"info", true, "MAP"}};
  auto created = spaces->CreateSpace({}, "tt", "people", req);
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_EQ(*created->name, "people");
  EXPECT_EQ(*created->field_count, 2);
  ASSERT_EQ(created->field_defs->size(), 2u);
  EXPECT_EQ(created->field_defs->at(1).type->str(), "MAP");
  EXPECT_TRUE(*created->field_defs->at(1).nullable);
  EXPECT_FALSE(*created->is_system);
  ASSERT_EQ(created->indexes->size(), 1u);
  EXPECT_EQ(*created->indexes->at(0).name, "primary");
  EXPECT_EQ(created->indexes->at(0).type->str(), "TREE");

  auto again = spaces->CreateSpace({}, "tt", "people", req);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Text().rfind("failed to create Tarantool space: ", 0), 0u);
  req.if_not_exists = true;
  EXPECT_TRUE(spaces->CreateSpace({}, "tt", "people", req));

  auto listed = spaces->GetSpaces({}, "tt", std::string("peop"));
  ASSERT_TRUE(listed) << listed.error().Text();
  ASSERT_EQ(listed->size(), 1u);
  auto all = spaces->GetSpaces({}, "tt", std::nullopt);
  ASSERT_TRUE(all);
  bool system_seen = false;
  for (const auto& s : *all) system_seen |= *s.name == "_space" && *s.is_system;
  EXPECT_TRUE(system_seen);

  EXPECT_EQ(spaces->GetSpace({}, "tt", "nobody").error().Text(), "space not found: nobody");
  EXPECT_TRUE(spaces->DeleteSpace({}, "tt", "people"));
  auto gone = spaces->DeleteSpace({}, "tt", "people");
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().Text().find("Space not found: people"), std::string::npos);
}

TEST_F(Services, HostileNamesAreFoundCreatedAndDroppedByTheirExactName) {
  // A control character reaches the server inside the literal, whose name rule refuses it.
  auto control = spaces->CreateSpace({}, "tt", "line\nbreak\ttab\r", {});
  ASSERT_FALSE(control);
  EXPECT_NE(control.error().Text().find("Invalid identifier 'line\nbreak\ttab\r'"),
            std::string::npos)
      << control.error().Text();
  for (std::string name : {std::string("quote\"back\\slash"), std::string("close]]bracket"),
                           std::string("x\") os.exit(1) --")}) {
    models::TarantoolCreateSpaceRequestDto req;
    auto created = spaces->CreateSpace({}, "tt", name, req);
    ASSERT_TRUE(created) << name << ": " << created.error().Text();
    EXPECT_EQ(*created->name, name);
    EXPECT_TRUE(spaces->GetSpace({}, "tt", name));
    EXPECT_TRUE(spaces->DeleteSpace({}, "tt", name));
    auto missing = spaces->DeleteSpace({}, "tt", name);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().Text().find("Space not found: "), std::string::npos);
  }
  // Every byte from 1 to 127 comes back as sent.
  std::string all;
  for (int c = 1; c < 128; ++c) all += static_cast<char>(c);
  auto back = Lua("return " + QuoteLuaString(all));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].text(), all);
}

TEST_F(Services, TuplesAreInsertedSearchedAndDeleted) {
  models::TarantoolCreateSpaceRequestDto req;
  req.field_defs = {models::TarantoolFieldDef{"id", std::nullopt, "INTEGER"},
                    models::TarantoolFieldDef{"name", std::nullopt, "STRING"},
                    models::TarantoolFieldDef{"info", std::nullopt, "ANY"}};
  ASSERT_TRUE(spaces->CreateSpace({}, "tt", "tuples_t", req));

  auto inserted = tuples->InsertTuple({}, "tt", "tuples_t", Json(R"([1, "Alice", {"age": 30}])"));
  ASSERT_TRUE(inserted) << inserted.error().Text();
  ASSERT_EQ(inserted->values->size(), 3u);
  EXPECT_EQ(inserted->values->at(0).at("value").text(), "1");
  EXPECT_EQ(inserted->values->at(1).at("value").text(), "Alice");
  EXPECT_EQ(inserted->values->at(2).at("age").text(), "30");
  EXPECT_EQ(inserted->formatted_values->at("info"), "map[age:30]");

  // An integer beyond 2^53 keeps its exact value on the way in and out.
  auto big = tuples->InsertTuple({}, "tt", "tuples_t", Json(R"([9007199254740993, "Big", 5])"));
  ASSERT_TRUE(big) << big.error().Text();
  EXPECT_EQ(big->formatted_values->at("id"), "9007199254740993");

  auto dup = tuples->InsertTuple({}, "tt", "tuples_t", Json(R"([1, "Again", 0])"));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Text().rfind("failed to insert Tarantool tuple: ", 0), 0u);
  EXPECT_FALSE(tuples->InsertTuple({}, "tt", "tuples_t", Value()));  // an empty list is refused

  for (const char* s : {"ALICE", "alice", "age:30"}) {
    auto found = tuples->GetTuples({}, "tt", "tuples_t", std::string(s));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 1u) << s;
  }
  auto raw = tuples->GetRawTuples({}, "tt", "tuples_t", std::nullopt);
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->size(), 2u);

  EXPECT_EQ(tuples->DeleteTuple({}, "tt", "tuples_t", "", Value::Int(1)).error().Text(),
            "index and value must be provided");
  EXPECT_EQ(tuples->DeleteTuple({}, "tt", "tuples_t", "primary", std::nullopt).error().Text(),
            "index and value must be provided");
  auto no_index = tuples->DeleteTuple({}, "tt", "tuples_t", "nope", Value::Int(1));
  ASSERT_FALSE(no_index);
  EXPECT_NE(no_index.error().Text().find("Index not found: nope"), std::string::npos);
  EXPECT_FALSE(tuples->DeleteTuple({}, "tt", "tuples_t", "primary", Value::Int(77)));
  EXPECT_TRUE(tuples->DeleteTuple({}, "tt", "tuples_t", "primary", Value::Int(1)));
  EXPECT_TRUE(
      tuples->DeleteTuple({}, "tt", "tuples_t", "primary", Value::Uint(9007199254740993ull)));
  auto left = tuples->GetTuples({}, "tt", "tuples_t", std::nullopt);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
  EXPECT_TRUE(spaces->DeleteSpace({}, "tt", "tuples_t"));
}

// Tuples whose strings (anywhere in them) are not UTF-8, stored by Lua on the server, read marked
// binary; text tuples do not.
TEST_F(Services, TuplesWithStringsThatAreNotUtf8AreMarkedBinary) {
  models::TarantoolCreateSpaceRequestDto req;
  req.field_defs = {models::TarantoolFieldDef{"id", std::nullopt, "INTEGER"},
                    models::TarantoolFieldDef{"info", std::nullopt, "ANY"}};
  ASSERT_TRUE(spaces->CreateSpace({}, "tt", "bytes_t", req));
  Lua(R"(box.space.bytes_t:insert{1, '\255\254'})"
      R"( box.space.bytes_t:insert{2, 'z\195\188rich'})"
      R"( box.space.bytes_t:insert{3, {k = {'ok', '\195'}}})"
      R"( box.space.bytes_t:insert{4, {['\255'] = 1}})"
      R"( box.space.bytes_t:insert{5, {k = 'v'}, 'more'})");
  auto got = tuples->GetTuples({}, "tt", "bytes_t", std::nullopt);
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_EQ(got->size(), 5u);
  std::string marks;
  for (const auto& t : *got) marks += t.binary.value_or(false) ? 'b' : 't';
  EXPECT_EQ(marks, "btbbt");
  EXPECT_TRUE(spaces->DeleteSpace({}, "tt", "bytes_t"));
}

TEST_F(Services, TubesOfEachTypeAreCreatedListedReviewedAndDropped) {
  for (const char* n : {"q_fifo", "q_ttl", "q_lim", "q_utube", "q_uttl", "q_lower", "q_unknown"}) {
    (void)queues->DeleteQueue({}, "tt", n);  // left by an earlier run against the same server
  }
  for (const std::string& bad : {std::string("bad-name"), std::string(), std::string(1 << 20, 'q') + "!"}) {
    EXPECT_EQ(queues->CreateQueue({}, "tt", bad, "FIFO", Value()).error().Text(),
              "queue name must be alphanumeric (underscores allowed)");
  }
  struct Case {
    const char* name;
    const char* type;
    const char* listed;
  };
  for (const Case& c : {Case{"q_fifo", "FIFO", "FIFO"}, Case{"q_ttl", "FIFO_TTL", "FIFO_TTL"},
                        Case{"q_lim", "LIM_FIFO_TTL", "LIM_FIFO_TTL"},
                        Case{"q_utube", "UTUBE", "UTUBE"}, Case{"q_uttl", "UTUBE_TTL", "UTUBE_TTL"},
                        Case{"q_lower", "fifottl", "FIFO"}, Case{"q_unknown", "UNKNOWN", "FIFO"}}) {
    auto q = queues->CreateQueue({}, "tt", c.name, c.type, Json(R"({"temporary": true})"));
    ASSERT_TRUE(q) << c.name << ": " << q.error().Text();
    EXPECT_EQ(q->type->str(), c.listed) << c.name;
    EXPECT_EQ(*q->space_name, c.name);
    ASSERT_TRUE(q->options.has_value());
    EXPECT_TRUE(q->options->at("temporary").bool_value());
  }
  auto utube = queues->GetQueues({}, "tt", std::nullopt, std::string("UTUBE"));
  ASSERT_TRUE(utube);
  ASSERT_EQ(utube->size(), 1u);
  EXPECT_EQ(*utube->at(0).name, "q_utube");
  auto none = queues->GetQueues({}, "tt", std::string("Q_"), std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());  // the search is case-sensitive

  EXPECT_EQ(queues->GetQueue({}, "tt", "nothing").error().Text(), "queue not found: nothing");
  // Without calls yet the module's empty call table is no object: no call group.
  auto review = queues->GetQueueReview({}, "tt", "q_fifo");
  ASSERT_TRUE(review) << review.error().Text();
  EXPECT_EQ(*review->tasks->total, 0);
  EXPECT_FALSE(review->calls.has_value());
  ASSERT_TRUE(tasks.CreateTask({}, "tt", "q_fifo", R"({"a": 1})", Value()));
  review = queues->GetQueueReview({}, "tt", "q_fifo");
  ASSERT_TRUE(review) << review.error().Text();
  EXPECT_EQ(*review->tasks->total, 1);
  EXPECT_EQ(*review->tasks->ready, 1);
  ASSERT_TRUE(review->calls.has_value());
  EXPECT_EQ(*review->calls->put, 1);
  EXPECT_EQ(*review->calls->dlt, 0);

  for (const char* n : {"q_fifo", "q_ttl", "q_lim", "q_utube", "q_uttl", "q_lower", "q_unknown"}) {
    EXPECT_TRUE(queues->DeleteQueue({}, "tt", n)) << n;
  }
  auto missing = queues->DeleteQueue({}, "tt", "q_fifo");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Text().find("Queue not found: q_fifo"), std::string::npos);
}

TEST_F(Services, TasksArePutListedInOrderBuriedAcknowledgedAndDeleted) {
  for (const char* n : {"jobs", "plain"}) (void)queues->DeleteQueue({}, "tt", n);
  ASSERT_TRUE(queues->CreateQueue({}, "tt", "jobs", "FIFO_TTL", Value()));
  ASSERT_TRUE(queues->CreateQueue({}, "tt", "plain", "FIFO", Value()));
  ASSERT_TRUE(tasks.CreateTask({}, "tt", "jobs", R"({"n": 1})", Value()));
  ASSERT_TRUE(tasks.CreateTask({}, "tt", "jobs", R"("text ]] with ]=] brackets")", Value()));
  ASSERT_TRUE(tasks.CreateTask({}, "tt", "jobs", "", Json(R"({"delay": 30})")));
  Lua("box.space.jobs:update(0, {{'=', 7, 100}}) box.space.jobs:update(1, {{'=', 7, 300}}) "
      "box.space.jobs:update(2, {{'=', 7, 200}})");

  auto oldest =
      tasks.GetTasks({}, "tt", "jobs", std::nullopt, std::string("OLDEST_FIRST"), std::nullopt);
  ASSERT_TRUE(oldest) << oldest.error().Text();
  ASSERT_EQ(oldest->size(), 3u);
  EXPECT_EQ(*oldest->at(0).created, 100);
  EXPECT_EQ(oldest->at(0).data->at("n").text(), "1");
  EXPECT_EQ(*oldest->at(2).created, 300);
  EXPECT_EQ(oldest->at(2).data->at("value").text(), "text ]] with ]=] brackets");
  EXPECT_EQ(oldest->at(1).state->str(), "DELAYED");
  EXPECT_FALSE(oldest->at(1).data.has_value());  // no data: nil
  auto newest =
      tasks.GetTasks({}, "tt", "jobs", std::nullopt, std::string("NEWEST_FIRST"), std::nullopt);
  ASSERT_TRUE(newest);
  EXPECT_EQ(*newest->at(0).created, 300);
  auto ready = tasks.GetTasks({}, "tt", "jobs", std::nullopt, std::nullopt, std::string("READY"));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->size(), 2u);

  auto not_taken = tasks.AcknowledgeTask({}, "tt", "jobs", 0);
  ASSERT_FALSE(not_taken);
  EXPECT_EQ(not_taken.error().Text().rfind("failed to acknowledge Tarantool task: ", 0), 0u);
  Lua("require('queue').tube.jobs:take()");
  EXPECT_TRUE(tasks.AcknowledgeTask({}, "tt", "jobs", 0));
  EXPECT_TRUE(tasks.BuryTask({}, "tt", "jobs", 1));
  EXPECT_TRUE(tasks.DeleteTask({}, "tt", "jobs", 2));
  auto left = tasks.GetTasks({}, "tt", "jobs", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->at(0).state->str(), "BURIED");
  EXPECT_EQ(tasks.DeleteTask({}, "tt", "nothing", 1).error().Text(), "queue not found: nothing");
  EXPECT_FALSE(tasks.CreateTask({}, "tt", "plain", "{not json", Value()));
  auto plain = tasks.GetTasks({}, "tt", "plain", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->empty());
  EXPECT_TRUE(queues->DeleteQueue({}, "tt", "jobs"));
  EXPECT_TRUE(queues->DeleteQueue({}, "tt", "plain"));
}

// The time-limited drivers keep their times in microseconds and the tasks carry them so; the
// module answers a put or take with {task_id, status, data}, and acknowledges a task only in the
// session that took it.
TEST_F(Services, TimeLimitedTasksKeepTheDriversUnitsAndSessions) {
  (void)queues->DeleteQueue({}, "tt", "timed");
  ASSERT_TRUE(queues->CreateQueue({}, "tt", "timed", "FIFO_TTL", Value()));
  const int64_t before = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  ASSERT_TRUE(
      tasks.CreateTask({}, "tt", "timed", R"({"n": 1})", Json(R"({"ttl": 60, "ttr": 30})")));
  ASSERT_TRUE(tasks.CreateTask({}, "tt", "timed", R"({"n": 2})", Value()));
  auto listed =
      tasks.GetTasks({}, "tt", "timed", std::nullopt, std::string("OLDEST_FIRST"), std::nullopt);
  ASSERT_TRUE(listed) << listed.error().Text();
  ASSERT_EQ(listed->size(), 2u);
  const auto& first = listed->at(0);
  ASSERT_TRUE(first.created && first.ttl && first.ttr && first.next_event);
  EXPECT_GE(*first.created, before - 5'000'000);
  EXPECT_LE(*first.created, before + 60'000'000);
  EXPECT_EQ(*first.ttl, 60'000'000);
  EXPECT_EQ(*first.ttr, 30'000'000);
  EXPECT_EQ(*first.next_event, *first.created + 60'000'000);
  EXPECT_GT(*listed->at(1).ttl, int64_t{100} * 365 * 86400 * 1'000'000);  // no ttl: years

  auto put = Lua("return require('queue').tube.timed:put('x')");
  ASSERT_EQ(put.size(), 1u);
  ASSERT_TRUE(put[0].is_array());
  EXPECT_EQ(TextForm(put[0]), "[2 r x]");

  // Taken over another connection, the task is not the adapter's session's to acknowledge.
  adapter.UpdateBrokers({},
                        {StoredBroker("tt", TestAddress()), StoredBroker("other", TestAddress())});
  auto other = brokers->GetClient({}, "other");
  ASSERT_TRUE(other);
  auto taken = other->conn->Eval("return require('queue').tube.timed:take()", {}, {});
  ASSERT_TRUE(taken) << taken.error().Text();
  ASSERT_EQ(taken->size(), 1u);
  EXPECT_EQ(TextForm(taken->at(0)), "[0 t map[n:1]]");
  auto foreign = tasks.AcknowledgeTask({}, "tt", "timed", 0);
  ASSERT_FALSE(foreign);
  EXPECT_NE(foreign.error().Text().find("Task was not taken in the session"), std::string::npos)
      << foreign.error().Text();
  auto own = other->conn->Eval("return require('queue').tube.timed:ack(0)", {}, {});
  EXPECT_TRUE(own) << own.error().Text();
  EXPECT_TRUE(queues->DeleteQueue({}, "tt", "timed"));
}

TEST_F(Services, AHostileOptionMapCreatesNothingAndRunsNothing) {
  const std::string marker =
      std::filesystem::temp_directory_path() / ("vorn-tt-pwned-" + std::to_string(::getpid()));
  std::filesystem::remove(marker);
  const std::string run = "os.execute('touch " + marker + "')";
  (void)queues->DeleteQueue({}, "tt", "hostile");
  // Elements that would end a literal or open a long string, and keys that would end the table.
  Value options = Json(R"({"list": ["[[", "]] )" + run + R"( --[[", "]]"],
                           "text": "\")" +
                       run + R"( --",
                           "\"] = )" +
                       run + R"(, [\"k": 1,
                           "nested": {"deep": ["]=]", "\n)" +
                       run + R"("]}})");
  auto q = queues->CreateQueue({}, "tt", "hostile", "FIFO", options);
  ASSERT_TRUE(q) << q.error().Text();
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The options arrive as plain data, each text as it was sent.
  auto stored = Lua("return box.space._queue:get('hostile')[5]");
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_NE(stored[0].Find("text"), nullptr);
  EXPECT_EQ(stored[0].Find("text")->text(), "\"" + run + " --");
  EXPECT_EQ(TextForm(*stored[0].Find("list")), "[[[ ]] " + run + " --[[ ]]]");

  ASSERT_TRUE(
      tasks.CreateTask({}, "tt", "hostile", R"(]] )" + run + R"( --)", options).has_value() ==
      false);  // not JSON: the server's decoder refuses it, nothing runs
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(queues->DeleteQueue({}, "tt", "hostile"));

  // Non-finite numbers are refused before anything is sent.
  Value inf = Value::MakeMap({{Value::String("ttl"), Value::Double(1.0 / 0.0)}});
  auto refused = queues->CreateQueue({}, "tt", "never", "FIFO", inf);
  ASSERT_FALSE(refused);
  auto none = queues->GetQueues({}, "tt", std::string("never"), std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace vorn::tarantool
