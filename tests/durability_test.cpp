// Durability: the backend is killed with SIGKILL again and again while it starts and while a
// client writes through the API; after each restart every write it acknowledged is there and the
// database passes PRAGMA integrity_check.
//
// The write side is pluggable: a WritePair writes one numbered record through the API and reads
// back the numbers of all records. Add one to WritePairs() for each API area that stores data.
#include <signal.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "tests/support/backend.hpp"

namespace vorn::testing {
namespace {

using namespace std::chrono_literals;

struct WritePair {
  std::string name;
  // Writes record `n`; true when the backend answered with success.
  std::function<bool(uint16_t port, int n)> write_one;
  // The numbers of all records the backend holds, or nothing when they could not be read.
  std::function<std::optional<std::set<int>>(uint16_t port)> read_all;
};

// Message templates: record n is the template "t<n>" of one queue, listed by the queue's template
// headers.
WritePair Templates() {
  WritePair p;
  p.name = "templates";
  p.write_one = [](uint16_t port, int n) {
    auto a = HttpRequest(port, "POST", "/core/templates/durability/orders?templateName=t" + std::to_string(n),
                         "{\"n\":" + std::to_string(n) + "}", {"Content-Type: application/json"});
    return a && a->status >= 200 && a->status < 300;
  };
  p.read_all = [](uint16_t port) -> std::optional<std::set<int>> {
    auto a = HttpRequest(port, "GET", "/core/templates/durability/orders");
    if (!a || a->status != 200) return std::nullopt;
    std::set<int> out;
    static const std::regex kName("\"name\":\"t([0-9]+)\"");
    for (std::sregex_iterator it(a->body.begin(), a->body.end(), kName), end; it != end; ++it) {
      out.insert(std::stoi((*it)[1].str()));
    }
    return out;
  };
  return p;
}

// The API's write endpoints, one pair for each area that stores records through the API.
std::vector<WritePair> WritePairs() { return {Templates()}; }

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

struct Figures {
  int kills = 0;
  int acknowledged = 0;
  int lost = 0;
  std::string integrity = "ok";
};

// The figures line that scripts/hardening_figures.sh reads, in the test's working folder.
void Report(const std::string& mode, const std::string& line) {
  std::ofstream("durability_" + mode + ".txt") << line << "\n";
}

std::set<std::string> SchemaOf(const std::string& db) {
  std::set<std::string> out;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM sqlite_master", -1, &s,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW) out.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(h);
  return out;
}

class DurabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seed_ = static_cast<unsigned>(EnvInt("VORN_DURABILITY_SEED", static_cast<int>(std::random_device{}())));
    kills_ = EnvInt("VORN_DURABILITY_KILLS", 100);
    rng_.seed(seed_);
    std::cout << "seed " << seed_ << " (VORN_DURABILITY_SEED), " << kills_ << " kills\n";
  }
  std::chrono::milliseconds Between(int lo_ms, int hi_ms) {
    return std::chrono::milliseconds(std::uniform_int_distribution<int>(lo_ms, hi_ms)(rng_));
  }

  unsigned seed_ = 0;
  int kills_ = 100;
  std::mt19937 rng_;
};

// Killed at any point of start-up (opening the databases, the first migration on a new file, a
// migration that finds the tables there, listening), the backend starts again and its database is
// sound, with the schema of one created without interruption.
TEST_F(DurabilityTest, KilledDuringStartupComesBackWithASoundDatabase) {
  Backend reference(VORN_BINARY);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(reference.Start()) << reference.Err();
  auto startup = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  ASSERT_EQ(reference.Stop(), std::optional<int>(0)) << reference.Err();
  const std::set<std::string> want = SchemaOf(reference.DbPath());
  ASSERT_FALSE(want.empty());

  Backend b(VORN_BINARY);
  Figures f;
  int before_migrated = 0;  // kills that came before the migration was done (or logged)
  int window = static_cast<int>(startup.count() * 3 / 2) + 5;
  for (int k = 0; k < kills_; ++k) {
    if (k % 2 == 0) {
      // Every other round starts on new files, so that kills land inside the first migration.
      for (const char* suffix : {"", "-wal", "-shm"}) {
        std::remove((b.DbPath() + suffix).c_str());
        std::remove((b.Dir() + "/workflow.db" + suffix).c_str());
      }
    }
    b.Launch();
    std::this_thread::sleep_for(Between(0, window));
    b.Kill();
    ++f.kills;
    if (b.LastErr().find("database migration completed") == std::string::npos) ++before_migrated;

    ASSERT_TRUE(b.Start()) << "after kill " << k << ":\n" << b.LastErr().substr(0, 4000);
    std::string ic = IntegrityCheck(b.DbPath());
    ASSERT_EQ(ic, "ok") << "after kill " << k;
    ASSERT_EQ(SchemaOf(b.DbPath()), want) << "after kill " << k;
    b.Kill();
  }
  ASSERT_TRUE(b.Start()) << b.LastErr().substr(0, 4000);
  EXPECT_EQ(b.Stop(), std::optional<int>(0)) << b.LastErr().substr(0, 4000);
  std::string ic = IntegrityCheck(b.DbPath());
  EXPECT_EQ(ic, "ok");
  EXPECT_EQ(b.SanitizerReport(), "");
  std::cout << f.kills << " kills, " << before_migrated << " of them before the migration was done\n";
  Report("startup", "kills=" + std::to_string(f.kills) + " before_migrated=" + std::to_string(before_migrated) +
                        " lost=0 integrity=" + ic);
}

// A client writes through the API in a loop; the backend is killed at a random moment, restarted,
// and every write it had acknowledged must be there.
TEST_F(DurabilityTest, AcknowledgedWritesSurviveKills) {
  std::vector<std::string> lines;
  for (const WritePair& pair : WritePairs()) {
    SCOPED_TRACE(pair.name);
    Backend b(VORN_BINARY);
    ASSERT_TRUE(b.Start()) << b.Err().substr(0, 4000);
    ASSERT_TRUE(pair.write_one(b.Port(), 0)) << "the first write was refused:\n" << b.LastErr().substr(0, 4000);
    Figures f;
    std::set<int> acknowledged = {0};
    int next = 1;
    for (int k = 0; k <= kills_; ++k) {
      if (k > 0) {
        ASSERT_TRUE(b.Start()) << "after kill " << k << ":\n" << b.LastErr().substr(0, 4000);
      }
      auto present = pair.read_all(b.Port());
      ASSERT_TRUE(present) << "after kill " << k;
      for (int n : acknowledged) {
        if (!present->count(n)) ++f.lost;
      }
      ASSERT_EQ(f.lost, 0) << "acknowledged writes missing after kill " << k;
      std::string ic = IntegrityCheck(b.DbPath());
      ASSERT_EQ(ic, "ok") << "after kill " << k;
      if (k == kills_) break;

      std::atomic<bool> stop{false};
      std::mutex mu;
      std::thread writer([&] {
        while (!stop.load()) {
          int n;
          {
            std::lock_guard lk(mu);
            n = next++;
          }
          if (pair.write_one(b.Port(), n)) {
            std::lock_guard lk(mu);
            acknowledged.insert(n);
          }
        }
      });
      std::this_thread::sleep_for(Between(5, 150));
      b.Kill();
      ++f.kills;
      stop = true;
      writer.join();
    }
    f.acknowledged = static_cast<int>(acknowledged.size());
    EXPECT_EQ(b.Stop(), std::optional<int>(0)) << b.LastErr().substr(0, 4000);
    EXPECT_EQ(b.SanitizerReport(), "");
    std::cout << pair.name << ": " << f.kills << " kills, " << f.acknowledged << " acknowledged writes, "
              << f.lost << " lost\n";
    lines.push_back(pair.name + ": kills=" + std::to_string(f.kills) + " acknowledged=" +
                    std::to_string(f.acknowledged) + " lost=" + std::to_string(f.lost) +
                    " integrity=" + IntegrityCheck(b.DbPath()));
  }
  std::string all;
  for (const auto& l : lines) all += (all.empty() ? "" : "\n") + l;
  Report("writes", all);
}

}  // namespace
}  // namespace vorn::testing
