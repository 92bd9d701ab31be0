// The Schema Registry, Kafka Connect and ksqlDB test services of the backend's ecosystem tests as
// one program, for the browser tests: each on a loopback port of its own, seeded with a few
// subjects, connectors and streams. Prints "<SERVICE> <url>" per service, then serves until
// SIGINT or SIGTERM. Test infrastructure only; nothing of it is part of vorn.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "internal/core/brokers/kafka/connect/fake_connect_test_support.hpp"
#include "internal/core/brokers/kafka/ksql/fake_ksql_test_support.hpp"
#include "internal/core/brokers/kafka/schemaregistry/fake_registry_test_support.hpp"

namespace fake = vorn::kafka::testing;

// The fakes are locals of main, so they live until the signal arrives and are destroyed in reverse
// order on return.
int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Done before the fakes exist because new threads inherit the mask. A thread with these signals
  // unblocked could take one with its default action, ending the process before sigwait sees it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  fake::FakeRegistry registry;
  registry.Add("orders-value",
               R"({"type":"record","name":"Order","fields":[{"name":"id","type":"long"},{"name":"note","type":"string"}]})");
  // The same subject again with one more field; its default of 1 lets this schema read records
  // written without qty.
  registry.Add("orders-value",
               R"({"type":"record","name":"Order","fields":[{"name":"id","type":"long"},{"name":"note","type":"string"},{"name":"qty","type":"int","default":1}]})");
  registry.Add("users-value", R"({"type":"object","title":"User","properties":{"name":{"type":"string"}}})", "JSON");
  registry.Add("events-value", "syntax = \"proto3\";\nmessage Event {\n  string id = 1;\n}\n", "PROTOBUF");
  registry.SetLevel("users-value", "FULL");

  fake::FakeConnect connect;
  // The "name" inside the config repeats the key given to Put. Tasks and topics are JSON text, not
  // C++ lists.
  connect.Put("file-sink", {.config = R"({"connector.class":"demo.FileSink","name":"file-sink","topics":"orders","tasks.max":"1"})",
                            .state = "RUNNING",
                            .type = "sink",
                            .tasks = R"([{"id":0,"state":"RUNNING","worker_id":"worker-1:8083"}])",
                            .topics = R"(["orders"])"});
  connect.Put("paused-source", {.config = R"({"connector.class":"demo.Src","name":"paused-source"})",
                                .state = "PAUSED",
                                .type = "source",
                                .tasks = R"([{"id":0,"state":"PAUSED","worker_id":"worker-1:8083"}])"});
  // The adjacent literals join into one JSON array: the first opens the bracket, the last closes
  // it, and each but the last must end with a comma.
  connect.SetPluginConfig(
      R"([{"name":"connector.class","type":"STRING","required":true,"importance":"HIGH","group":"Common","display_name":"Connector class","documentation":"The class"},)"
      R"({"name":"topics","type":"LIST","required":true,"importance":"HIGH","group":"Common","display_name":"Topics","documentation":"Topics to read"},)"
      R"({"name":"file","type":"STRING","required":false,"default_value":"/tmp/out","importance":"MEDIUM","group":"File","display_name":"File","documentation":""}])");

  fake::FakeKsql ksql;
  ksql.AddStream("PAGEVIEWS");
  ksql.AddStream("CLICKS");
  // The body is one JSON array, a header followed by rows whose columns follow the schema's order:
  // PAGE "/home", VIEWS 12. These are ordinary literals, so each \n is a real line break.
  ksql.SetQueryAnswer(200,
                      "[{\"header\":{\"queryId\":\"transient_PAGEVIEWS_1\",\"schema\":\"`PAGE` STRING, `VIEWS` INT\"}},\n"
                      "{\"row\":{\"columns\":[\"/home\",12]}},\n{\"row\":{\"columns\":[\"/cart\",3]}}]\n");
  // Gives this one statement an error answer; MISSING is not among the streams added above.
  ksql.SetQueryAnswerFor("SELECT * FROM MISSING EMIT CHANGES;", 400,
                         R"({"@type":"statement_error","error_code":40001,"message":"MISSING does not exist."})");

  std::printf("SCHEMA_REGISTRY %s\nKAFKA_CONNECT %s\nKSQLDB %s\n", registry.URL().c_str(),
              connect.URL().c_str(), ksql.URL().c_str());
  // Stdout is fully buffered when piped, so without the flush a parent waiting for the URLs would
  // see nothing while main blocks below.
  std::fflush(stdout);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
