// Texts a user may be handed (SQL in a shared scenario, a broker's JAAS text, a deep document)
// that once ended the backend or took its memory, sent to the real backend: each is answered, the
// backend goes on serving, and the most memory it took for the case stays under a bound.
//
// The backend is the build's own program, or the one VORN_BACKEND_UNDER_TEST names (so that a
// release build, whose smaller frames and other inlining once crashed where the debug build did
// not, is tried too: scripts/hostile_texts_release.sh). VORN_HOSTILE_FIGURES names a file that gets
// one line per case: its name, whether the backend stayed up and the memory the case took.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/backend.hpp"
#include "tests/support/hostile_server.hpp"
#include "tests/support/process.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

// What a case may take on top of what the backend held before it (the texts themselves are at
// most 2 MB; the cases that crashed or grew did so past 2 GB). Under AddressSanitizer (the
// backend under test is built alike) its allocator keeps freed blocks a while and its frames are
// larger.
constexpr int64_t kCaseMemoryBound = int64_t{kUnderAddressSanitizer ? 512 : 256} << 20;

std::string BinaryUnderTest() {
  const char* b = std::getenv("VORN_BACKEND_UNDER_TEST");
  return b != nullptr && *b != '\0' ? b : VORN_BINARY;
}

class BackendHostileTextsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    backend_ = new Backend(BinaryUnderTest());
    started_ = backend_->Start(60s);
  }
  static void TearDownTestSuite() {
    auto st = backend_->Stop();
    EXPECT_EQ(st, std::optional<int>(0)) << backend_->Err().substr(0, 4000);
    EXPECT_EQ(backend_->SanitizerReport(), "");
    delete backend_;
    backend_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(started_) << backend_->Err().substr(0, 4000);
    ResetPeakMemory(backend_->Pid());
    held_before_ = ProcStatus(backend_->Pid(), "VmRSS");
  }
  void TearDown() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto health = HttpRequest(backend_->Port(), "GET", "/health");
    const bool alive = health && health->status == 200;
    EXPECT_TRUE(alive) << "the backend ended: " << backend_->Err().substr(0, 4000);
    const int64_t took = alive ? ProcStatus(backend_->Pid(), "VmHWM") - held_before_ : -1;
    if (alive) EXPECT_LE(took, kCaseMemoryBound);
    if (const char* path = std::getenv("VORN_HOSTILE_FIGURES"); path != nullptr && *path != '\0') {
      std::ofstream(path, std::ios::app) << name << ": alive=" << (alive ? "yes" : "no")
                                         << " peak_growth_mib=" << (took < 0 ? -1 : took >> 20)
                                         << " bound_mib=" << (kCaseMemoryBound >> 20) << "\n";
    }
    if (!alive) {
      backend_->Kill();
      started_ = backend_->Start(60s);  // the next case gets a backend of its own
    }
  }

  static HttpAnswer Call(const std::string& method, const std::string& target,
                         const std::string& body = "") {
    return JsonCall(backend_->Port(), method, target, body);
  }
  static std::string Created(const std::string& method, const std::string& target,
                             const std::string& body = "") {
    auto a = Call(method, target, body);
    EXPECT_TRUE(a.status == 200 || a.status == 201) << target << ": " << a.body.substr(0, 400);
    return Member(a.body, "id");
  }
  // A scenario saved with the document `schema`; gives its id.
  static std::string Scenario(const std::string& name, const std::string& schema,
                              HttpAnswer* saved = nullptr) {
    const std::string id = Created("POST", "/core/scenarios/" + name);
    auto a = Call("PUT", "/core/scenarios",
                  R"({"id":)" + id + R"(,"name":")" + name + R"(","schema":)" + schema + "}");
    if (saved != nullptr) *saved = a;
    return id;
  }
  // The launch rows of the scenario once none is "STARTED" any more.
  static std::string Launch(const std::string& id) {
    auto launched = Call("POST", "/core/scenarios/launch/" + id);
    EXPECT_EQ(launched.status, 200) << launched.body;
    return FinishedRuns(backend_->Port(), id);
  }

  static Backend* backend_;
  static bool started_;
  int64_t held_before_ = 0;
};

Backend* BackendHostileTextsTest::backend_ = nullptr;
bool BackendHostileTextsTest::started_ = false;

// The tokenizer's address and the registration of one at a given address (its first use ends the
// process), and the pragmas that move files or let SQL write the schema: refused in the SQL
// console and in a scenario's SQL step alike.
TEST_F(BackendHostileTextsTest, SqlReachesNoCodeFromTheConsoleOrAScenario) {
  const std::string creds = Created("POST", "/core/credentials/db",
                                    R"({"name":"mem","properties":{"url":"sqlite::memory:"}})");
  const std::string crash =
      "CREATE TEMP TABLE z(a); SELECT fts3_tokenizer('evil', X'4141414141414141'); "
      "CREATE VIRTUAL TABLE temp.v USING fts3(tokenize=evil)";
  const struct {
    std::string sql, error;
  } cases[] = {
      {"SELECT hex(fts3_tokenizer('simple'))",
       "fts3_tokenizer() is not allowed on this connection"},
      {crash, "fts3_tokenizer() is not allowed on this connection"},
      {"PRAGMA writable_schema=ON", "PRAGMA writable_schema is not allowed on this connection"},
      {"PRAGMA temp_store_directory = '/tmp'",
       "PRAGMA temp_store_directory is not allowed on this connection"},
  };
  for (const auto& c : cases) {
    auto a =
        Call("POST", "/core/sql", R"({"credentialId":)" + creds + R"(,"sql":")" + c.sql + "\"}");
    EXPECT_EQ(a.status, 200) << c.sql;
    EXPECT_NE(a.body.find(c.error), std::string::npos) << c.sql << ": " << a.body;
  }
  // Other pragmas work.
  for (const std::string sql : {"PRAGMA foreign_keys = ON", "SELECT * FROM pragma_user_version"}) {
    auto a = Call("POST", "/core/sql", R"({"credentialId":)" + creds + R"(,"sql":")" + sql + "\"}");
    EXPECT_EQ(a.body.find("error"), std::string::npos) << sql << ": " << a.body;
    EXPECT_NE(a.body.find(R"("pageCount":1)"), std::string::npos) << sql << ": " << a.body;
  }

  const std::string id = Scenario(
      "sqlstep", R"({"nodes":[{"type":"SEND_SQL","uuid":"sql","properties":{"type":"SEND_SQL",)"
                 R"("connectionCredentialsId":)" +
                     creds + R"(,"sql":")" + crash + R"(","resultProperty":"%{rows}"}}]})");
  const std::string rows = Launch(id);
  EXPECT_NE(rows.find(R"("state":"ERROR")"), std::string::npos) << rows;
  EXPECT_NE(backend_->Err().find("fts3_tokenizer() is not allowed on this connection"),
            std::string::npos);
}

// A JAAS text of 20,000 characters (and one of a megabyte) in a Kafka broker's security
// properties, on registration and on change: the login is read from it in one pass.
TEST_F(BackendHostileTextsTest, ALongJaasTextIsReadInOnePass) {
  auto broker = [](const std::string& jaas, const std::string& id = "") {
    return "{" + (id.empty() ? "" : R"("id":)" + id + ",") +
           R"("type":"KAFKA","name":"k","bootstrapServers":"127.0.0.1:1","securityProperties":)"
           R"({"protocol":"SASL_PLAINTEXT","saslMechanism":"PLAIN","saslJaasConfig":)"
           R"("org.apache.kafka.common.security.plain.PlainLoginModule required username=\"u)" +
           jaas + R"(\" password=\"p\";"}})";
  };
  auto added = Call("POST", "/core/brokers/management", broker(std::string(20000, 'x')));
  EXPECT_EQ(added.status, 201) << added.body.substr(0, 400);
  const std::string id = Member(added.body, "id");
  for (const std::string& jaas : {std::string(20000, 'y'), std::string(1 << 20, 'z')}) {
    auto changed = Call("PUT", "/core/brokers/management", broker(jaas, id));
    EXPECT_EQ(changed.status, 200) << changed.body.substr(0, 400);
  }
}

std::string Nested(int levels, const std::string& inner) {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Documents nested deeper than a thread's stack could decode are refused with a message before
// any handler reads them; an answer whose indented form would take gigabytes is given compact.
TEST_F(BackendHostileTextsTest, DeepDocumentsAreRefusedAndIndentingIsBounded) {
  const std::string refused = R"({"message":"JSON nested deeper than 512 levels"})";
  // 4,000 sub-processes one inside the other (207 KB).
  std::string deep = R"({"uuid":"leaf","type":"TIMER","properties":{"duration":"PT0S"}})";
  std::string opening;
  for (int i = 0; i < 4000; ++i) {
    opening += R"({"uuid":"n)" + std::to_string(i) + R"(","type":"SUB_PROCESS","children":[)";
  }
  std::string closing;
  for (int i = 0; i < 4000; ++i) closing += "]}";
  HttpAnswer saved;
  (void)Scenario("deep", R"({"nodes":[)" + opening + deep + closing + "]}", &saved);
  EXPECT_EQ(saved.status, 400);
  EXPECT_EQ(saved.body, refused + "\n");

  // A template holding five objects nested 9,990 deep.
  std::string five = R"({"type":"KAFKA","content":"x","extra":[)";
  for (int i = 0; i < 5; ++i) {
    std::string obj = "1";
    for (int d = 0; d < 9990; ++d) obj = "{\"a\":" + obj + "}";
    five += std::string(i > 0 ? "," : "") + obj;
  }
  five += "]}";
  auto deep_template = Call("POST", "/core/templates/k/t?brokerType=KAFKA&templateName=deep", five);
  EXPECT_EQ(deep_template.status, 400);
  EXPECT_EQ(deep_template.body, refused + "\n");

  // Nearly as deep as a document may be, with 150,000 small values at the bottom: indented it
  // would take 150 MB.
  std::string values = "1";
  for (int i = 1; i < 150000; ++i) values += ",1";
  const std::string wide = R"({"type":"KAFKA","content":"x","extra":)" + Nested(500, values) + "}";
  const std::string tmpl =
      Created("POST", "/core/templates/k/t?brokerType=KAFKA&templateName=wide", wide);
  ASSERT_FALSE(tmpl.empty());
  auto pretty = Call("GET", "/core/templates/" + tmpl + "?pretty");
  EXPECT_EQ(pretty.status, 200);
  EXPECT_LT(pretty.body.size(), 4 * wide.size() + (16u << 20));
  EXPECT_NE(pretty.body.find(Nested(500, values)), std::string::npos);
}

// A PostgreSQL server that answers the console's query with a row claiming 1 GB and sends data
// without end: the console answers the claim as the error, and the backend holds none of it.
TEST_F(BackendHostileTextsTest, APostgresRowClaimingAGigabyteIsRefusedBeforeItsMemory) {
  const auto message = vorn::testing::PostgresMessage;
  HostileServer server([&](HostilePeer& p) {
    // The start-up packet, "SET DateStyle TO ISO", then the query, each in one piece.
    if (p.Read(8).size() < 8 || !ServePostgresOpening(p) || p.Read(5).empty()) return;
    if (!p.Send(message('T', BigEndian(1, 2) + "big" + '\0' + BigEndian(0, 4) + BigEndian(0, 2) +
                                 BigEndian(25, 4) + BigEndian(0xffff, 2) + BigEndian(0, 4) +
                                 BigEndian(0, 2)) +
                "D" + BigEndian(1u << 30, 4))) {
      return;
    }
    p.SendForever(std::string(1 << 16, 'x'));
  });
  const std::string creds = Created("POST", "/core/credentials/db",
                                    R"({"name":"hostile-pg","properties":{"url":"postgres://u@)" +
                                        server.Address() + R"(/x?sslmode=disable"}})");
  auto a = Call("POST", "/core/sql", R"({"credentialId":)" + creds + R"(,"sql":"SELECT big"})");
  EXPECT_NE(a.body.find("the server's message claims 1073741824 bytes, more than the 64 MiB bound"),
            std::string::npos)
      << a.body.substr(0, 400);
}

}  // namespace
}  // namespace vorn::testing
