#include "tests/support/backend.hpp"

#include <signal.h>
#include <sqlite3.h>

#include <thread>
#include <utility>

namespace vorn::testing {

Backend::Backend(std::string binary, std::string dir)
    : binary_(std::move(binary)), dir_(std::move(dir)), port_(FreePort()) {}

Backend::~Backend() {
  if (Running()) Kill();
}

void Backend::Launch() {
  if (Running()) Kill();
  std::vector<std::string> argv = launcher_;
  for (std::string a : {binary_, std::string("-db-path"), DbPath(), std::string("-workflow-db-path"),
                        dir_ + "/workflow.db", std::string("-log-level"), std::string("info")}) {
    argv.push_back(std::move(a));
  }
  proc_ = Process::Start(argv, dir_, {{"SERVER.PORT", std::to_string(port_)}});
  past_.push_back(proc_);
}

bool Backend::Start(std::chrono::milliseconds limit) {
  Launch();
  return WaitHealthy(port_, limit);
}

std::optional<int> Backend::Stop(std::chrono::milliseconds limit) {
  if (!Running()) return std::nullopt;
  proc_.Signal(SIGTERM);
  auto st = proc_.Wait(limit);
  proc_.pid = -1;
  return st;
}

void Backend::Kill() {
  if (!Running()) return;
  proc_.Signal(SIGKILL);
  (void)proc_.Wait(std::chrono::seconds(10));
  proc_.pid = -1;
}

std::string FinishedRuns(uint16_t port, const std::string& scenario_id,
                         std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string rows;
  do {
    rows = JsonCall(port, "GET", "/core/scenarios/history/" + scenario_id).body;
    if (rows.find("\"id\"") != std::string::npos &&
        rows.find(R"("state":"STARTED")") == std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  return rows;
}

std::string Backend::Err() const {
  std::string all;
  for (const auto& p : past_) all += p.Err();
  return all;
}

std::string Backend::Out() const {
  std::string all;
  for (const auto& p : past_) all += p.Out();
  return all;
}

std::string Backend::SanitizerReport() const {
  std::string err = Err();
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                           "runtime error:"}) {
    auto at = err.find(mark);
    if (at != std::string::npos) return err.substr(at > 200 ? at - 200 : 0, 4000);
  }
  return {};
}

std::string IntegrityCheck(const std::string& db_path) {
  sqlite3* h = nullptr;
  std::string out;
  if (sqlite3_open_v2(db_path.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    out = std::string("open failed: ") + sqlite3_errmsg(h);
    sqlite3_close(h);
    return out;
  }
  sqlite3_busy_timeout(h, 5000);
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &s, nullptr) != SQLITE_OK) {
    out = std::string("prepare failed: ") + sqlite3_errmsg(h);
  } else {
    while (sqlite3_step(s) == SQLITE_ROW) {
      if (!out.empty()) out += "\n";
      out += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
  }
  sqlite3_finalize(s);
  sqlite3_close(h);
  return out;
}

std::string Sql(const std::string& db_path, const std::string& statement) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open(db_path.c_str(), &db) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, statement.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) {
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

std::string Member(const std::string& json, const std::string& name) {
  auto at = json.find("\"" + name + "\":");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  auto end = json.find_first_of(",}", at);
  return json.substr(at, end - at);
}

}  // namespace vorn::testing
