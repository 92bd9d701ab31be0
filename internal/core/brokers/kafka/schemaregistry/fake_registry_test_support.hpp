// Test support: a Schema Registry on a loopback port that keeps subjects, versions and
// compatibility levels as the client's requests change them (register, then list), records every
// request, and can be told to fail a path.
#pragma once

#include <map>
#include <set>

#include "internal/core/brokers/kafka/client/http_fixture_test_support.hpp"
#include "internal/platform/json/json_reader.hpp"
#include "internal/platform/json/json_text.hpp"

namespace vorn::kafka::testing {

// Requests arrive through the fixture's handler and end in Serve, which reads and changes the same
// maps that the public setters fill. Both sides take mu_, so a test may change the state between
// or during requests. Soft deletion only marks versions; permanent deletion removes them.
class FakeRegistry {
 public:
  struct Version {
    int64_t version;
    int64_t id;
    std::string schema;
    std::string type;  // "" for Avro as the registry leaves it out
    // Set by a delete without permanent=true. The version stays stored and shows up again in
    // requests with deleted=true.
    bool deleted = false;
  };

  // The handler keeps a pointer to this object; the mutex member already rules out copying or
  // moving it.
  FakeRegistry() : fx_([this](const Seen& s, http::Context& c) { return Serve(s, c); }) {}

  std::string URL() const { return fx_.URL(); }
  HttpFixture& Fixture() { return fx_; }

  void Add(const std::string& subject, const std::string& schema, const std::string& type = "") {
    std::lock_guard lk(mu_);
    AddLocked(subject, schema, type);
  }
  void SetLevel(const std::string& subject, const std::string& level) {
    std::lock_guard lk(mu_);
    levels_[subject] = level;
  }
  // Answers every request whose raw path starts with `prefix` (and method, when not empty) with
  // `status` and `body`.
  void FailPath(std::string method, std::string prefix, int status, std::string body) {
    // Rules are tried in the order they were added and the first match wins, so a later rule
    // cannot override an earlier one for the same path.
    std::lock_guard lk(mu_);
    fails_.push_back({std::move(method), std::move(prefix), status, std::move(body)});
  }
  // A candidate containing this text is rejected by these modes.
  void RejectUnder(std::set<std::string> modes) {
    std::lock_guard lk(mu_);
    reject_modes_ = std::move(modes);
  }
  // Sorted by name, and including subjects whose versions are all soft-deleted, which the HTTP
  // listing leaves out by default.
  std::vector<std::string> SubjectNames() {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (const auto& [k, v] : subjects_) out.push_back(k);
    return out;
  }

 private:
  struct Failure {
    std::string method, prefix;
    int status;
    std::string body;
  };

  // The caller must hold mu_, which is not recursive; that is why Serve calls this and not Add.
  // Soft-deleted versions still count: after 1 and 2 are marked deleted, the next is 3. A
  // permanently deleted subject starts again at 1, while ids go on rising across subjects. The
  // same schema registered twice gets two versions.
  void AddLocked(const std::string& subject, const std::string& schema, const std::string& type) {
    auto& vs = subjects_[subject];
    int64_t next = vs.empty() ? 1 : vs.back().version + 1;
    vs.push_back({next, ++last_id_, schema, type});
  }

  static Status NotFound(http::Context& c, std::string_view what) {
    return c.JSON(404,
                  R"({"error_code":40401,"message":")" + std::string(what) + R"( not found."})");
  }

  // The subject and schema are quoted as JSON strings, since a schema is usually JSON text full of
  // quotes.
  static std::string VersionJSON(const std::string& subject, const Version& v) {
    std::string out = R"({"subject":)" + json::Quoted(subject) +
                      ",\"version\":" + std::to_string(v.version) +
                      ",\"id\":" + std::to_string(v.id) + ",\"schema\":" + json::Quoted(v.schema);
    if (!v.type.empty()) out += ",\"schemaType\":" + json::Quoted(v.type);
    return out + "}";
  }

  Status Serve(const Seen& s, http::Context& c) {
    std::lock_guard lk(mu_);
    // Failure rules come before any routing, so a failed request leaves the stored state
    // unchanged. The path is compared still escaped: a prefix for "a/b" has to be written with
    // "a%2Fb".
    for (const auto& f : fails_) {
      if ((f.method.empty() || f.method == s.method) && s.path.rfind(f.prefix, 0) == 0) {
        return c.Blob(f.status, "application/json", f.body);
      }
    }
    // Splitting comes before unescaping so that an escaped slash stays inside its segment:
    // "/subjects/a%2Fb%20c/versions" gives "subjects", "a/b c" and "versions".
    std::vector<std::string> seg;
    for (auto part : http::SplitPath(s.path)) seg.push_back(*http::PathUnescape(part));
    auto q = http::QueryValues::Parse(s.query);
    bool deleted = q.Get("deleted") == "true";
    // Lists the visible versions, oldest first, as pointers into the stored vector; they are good
    // only until that vector grows or shrinks. Indexing creates a missing subject, so callers
    // check that it exists first.
    auto live = [&](const std::string& subject) {
      std::vector<Version*> out;
      for (auto& v : subjects_[subject]) {
        if (!v.deleted || deleted) out.push_back(&v);
      }
      return out;
    };
    if (s.method == "GET" && s.path == "/config")
      return c.JSON(200, R"({"compatibilityLevel":"BACKWARD"})");
    if (seg.size() == 1 && seg[0] == "subjects" && s.method == "GET") {
      std::string out = "[";
      for (auto& [name, vs] : subjects_) {
        if (live(name).empty()) continue;
        // The text starts as "[", so a length above 1 means an element is already there and a
        // comma is due.
        out += (out.size() > 1 ? "," : "") + json::Quoted(name);
      }
      return c.JSON(200, out + "]");
    }
    if (seg.size() == 1 && seg[0] == "schemas" && s.method == "GET") {
      std::string out = "[";
      for (auto& [name, vs] : subjects_) {
        for (auto* v : live(name)) out += (out.size() > 1 ? "," : "") + VersionJSON(name, *v);
      }
      return c.JSON(200, out + "]");
    }
    if (seg.size() >= 2 && seg[0] == "subjects") {
      const std::string& subject = seg[1];
      bool known = subjects_.count(subject) > 0;
      if (seg.size() == 2 && s.method == "DELETE") {
        if (!known) return NotFound(c, "Subject '" + subject + "'");
        // After a soft delete the subject remains in the map, so deleting it again, this time
        // permanently, still finds it.
        if (q.Get("permanent") == "true") {
          subjects_.erase(subject);
        } else {
          for (auto& v : subjects_[subject]) v.deleted = true;
        }
        return c.JSON(200, "[1]");
      }
      // Handled ahead of the not-found check below because registration is what creates a subject.
      if (seg.size() == 3 && seg[2] == "versions" && s.method == "POST") {
        auto body = json::Parse(s.body);
        if (!body || !body->is_object()) return c.JSON(422, R"({"message":"Invalid schema"})");
        // Only the schema and its type are kept; references in the body are not stored.
        const json::Value* sc = body->Find("schema");
        const json::Value* st = body->Find("schemaType");
        AddLocked(subject, sc ? sc->text() : "", st ? st->text() : "");
        return c.JSON(200, "{\"id\":" + std::to_string(last_id_) + "}");
      }
      // The order matters: testing known first keeps live from inserting an empty entry for an
      // unknown name. A fully soft-deleted subject is also not found unless the query has
      // deleted=true.
      if (!known || live(subject).empty()) return NotFound(c, "Subject '" + subject + "'");
      if (seg.size() == 3 && seg[2] == "versions" && s.method == "GET") {
        std::string out = "[";
        for (auto* v : live(subject))
          out += (out.size() > 1 ? "," : "") + std::to_string(v->version);
        return c.JSON(200, out + "]");
      }
      if (seg.size() == 4 && seg[2] == "versions") {
        auto vs = live(subject);
        int64_t want = std::stoll(seg[3]);
        Version* found = nullptr;
        for (auto* v : vs) {
          if (v->version == want) found = v;
        }
        // Stored versions start at 1, so -1 never matches in the loop and picks the newest visible
        // one. The list cannot be empty here, thanks to the check above.
        if (want == -1) found = vs.back();
        if (!found) return NotFound(c, "Version " + seg[3]);
        if (s.method == "GET") return c.JSON(200, VersionJSON(subject, *found));
        if (s.method == "DELETE") {
          if (q.Get("permanent") == "true") {
            // Removes the version itself, leaving a gap: taking 2 out of 1, 2, 3 leaves 1 and 3.
            auto& all = subjects_[subject];
            all.erase(std::remove_if(all.begin(), all.end(),
                                     [&](const Version& v) { return v.version == want; }),
                      all.end());
          } else {
            found->deleted = true;
          }
          return c.JSON(200, std::to_string(want));
        }
      }
    }
    if (seg.size() == 2 && seg[0] == "config") {
      const std::string& subject = seg[1];
      if (s.method == "GET") {
        // A level set for the subject wins; the global BACKWARD is given only on
        // defaultToGlobal=true, and otherwise the answer is 404. The subject need not have been
        // registered.
        auto it = levels_.find(subject);
        if (it != levels_.end())
          return c.JSON(200, R"({"compatibilityLevel":")" + it->second + "\"}");
        if (q.Get("defaultToGlobal") == "true")
          return c.JSON(200, R"({"compatibilityLevel":"BACKWARD"})");
        return NotFound(c, "Subject '" + subject + "'");
      }
      if (s.method == "PUT") {
        auto body = json::Parse(s.body);
        const json::Value* m = body ? body->Find("compatibility") : nullptr;
        if (!m) return c.JSON(422, R"({"message":"Invalid compatibility level"})");
        levels_[subject] = m->text();
        return c.JSON(200, R"({"compatibility":")" + m->text() + "\"}");
      }
      if (s.method == "DELETE") {
        // Forgets only the subject's own level, so a later GET depends on defaultToGlobal again.
        levels_.erase(subject);
        return c.JSON(200, R"({"compatibilityLevel":"BACKWARD"})");
      }
    }
    if (seg.size() == 5 && seg[0] == "compatibility" && s.method == "POST") {
      const std::string& subject = seg[2];
      if (subjects_.count(subject) == 0) return NotFound(c, "Subject '" + subject + "'");
      // A candidate fails only if the level stored for this subject is among the rejected modes
      // and the raw body contains "incompatible". With FULL rejected and stored for "x", such a
      // body gives false; under another level it gives true. The version in the path is not looked
      // at.
      bool ok = reject_modes_.count(levels_[subject]) == 0 ||
                s.body.find("incompatible") == std::string::npos;
      return c.JSON(200, std::string(R"({"is_compatible":)") + (ok ? "true" : "false") + "}");
    }
    // Reached by unknown paths and by known paths with a method they do not handle; error_code 404
    // sets this apart from the 40401 of a missing subject or version.
    return c.JSON(404, R"({"error_code":404,"message":"HTTP 404 Not Found"})");
  }

  HttpFixture fx_;
  std::mutex mu_;
  std::map<std::string, std::vector<Version>> subjects_;
  std::map<std::string, std::string> levels_;
  std::vector<Failure> fails_;
  std::set<std::string> reject_modes_;
  // Shared by all subjects, so an id is not reused even after its version is removed.
  int64_t last_id_ = 0;
};

}  // namespace vorn::kafka::testing
