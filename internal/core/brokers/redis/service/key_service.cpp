#include "internal/core/brokers/redis/service/key_service.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "internal/common/utils/iso8601.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/base/utf8.hpp"

namespace vorn::redis {

KeyCache::KeyCache(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    size_t start = 0;
    while (true) {
      const size_t colon = name.find(':', start);
      if (colon == std::string::npos) break;
      const size_t next = name.find(':', colon + 1);
      Put(name.substr(0, colon),
          name.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1));
      start = colon + 1;
    }
  }
}

void KeyCache::Put(const std::string& path, const std::string& child) {
  auto& list = paths_[path];
  if (std::find(list.begin(), list.end(), child) == list.end()) list.push_back(child);
}

const std::vector<std::string>* KeyCache::Children(const std::string& path) const {
  auto it = paths_.find(path);
  return it == paths_.end() ? nullptr : &it->second;
}

int64_t KeyCache::CountWithPrefix(const std::string& prefix) const {
  int64_t n = 0;
  for (auto it = paths_.lower_bound(prefix); it != paths_.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    ++n;
  }
  return n;
}

KeyService::KeyService(std::shared_ptr<BrokerService> brokers) : brokers_(std::move(brokers)) {}

Result<std::vector<std::string>> KeyService::ScanKeys(std::stop_token stop, client::Client& c,
                                                      const std::string& pattern) {
  return client::ScanNames(stop, c, pattern);
}

Result<bool> KeyService::KeyExists(std::stop_token stop, client::Client& c,
                                   const std::string& key) {
  auto r = c.Do(stop, {"EXISTS", key});
  if (!r) return FailWrap("an error occured while cheking redis key existance", r.error());
  return r->integer > 0;
}

Result<json::Value> ReadValue(std::stop_token stop, client::Client& c, const std::string& key,
                              const std::string& type) {
  auto list = [](client::Reply& r) {
    json::Value::Array items;
    for (auto& e : r.elements) items.push_back(json::Value::String(std::move(e.str)));
    return json::Value::MakeArray(std::move(items));
  };
  if (type == "string") {
    VORN_ASSIGN_OR_RETURN(client::Reply r, c.Do(stop, {"GET", key}));
    return json::Value::String(std::move(r.str));
  }
  if (type == "list" || type == "set" || type == "zset") {
    client::Args args = type == "list"  ? client::Args{"LRANGE", key, "0", "-1"}
                        : type == "set" ? client::Args{"SMEMBERS", key}
                                        : client::Args{"ZRANGE", key, "0", "-1"};
    VORN_ASSIGN_OR_RETURN(client::Reply r, c.Do(stop, args));
    return list(r);
  }
  if (type == "hash") {
    VORN_ASSIGN_OR_RETURN(client::Reply r, c.Do(stop, {"HGETALL", key}));
    json::Value obj = json::Value::MakeObject();
    for (size_t i = 0; i + 1 < r.elements.size(); i += 2) {
      obj.Set(r.elements[i].str, json::Value::String(std::move(r.elements[i + 1].str)));
    }
    return obj;
  }
  return json::Value();
}

namespace {

// Whether every text of a value read by ReadValue (strings, elements, field names) is valid UTF-8;
// their bytes are added to `bytes`.
bool TextsAreUtf8(const json::Value& v, int64_t& bytes) {
  bool valid = true;
  if (v.is_string()) {
    bytes += static_cast<int64_t>(v.text().size());
    valid = utf8::Valid(v.text());
  } else if (v.is_array()) {
    for (const auto& e : v.array()) valid = TextsAreUtf8(e, bytes) && valid;
  } else if (v.is_object()) {
    for (const auto& m : v.object()) {
      bytes += static_cast<int64_t>(m.key.size());
      const bool value_valid = TextsAreUtf8(m.value, bytes);
      valid = utf8::Valid(m.key) && value_valid && valid;
    }
  }
  return valid;
}

// A key whose name is not valid UTF-8 is marked with the size of its name in bytes.
void MarkBinary(const std::string& name, models::RedisKeyDto& e) {
  if (utf8::Valid(name)) return;
  e.binary = true;
  e.byte_size = static_cast<int64_t>(name.size());
}

}  // namespace

Result<bool> KeyService::ValueMatches(std::stop_token stop, client::Client& c,
                                      const std::string& key, const std::string& type,
                                      const std::string& search) {
  VORN_ASSIGN_OR_RETURN(json::Value v, ReadValue(stop, c, key, type));
  if (type == "string") return v.text().find(search) != std::string::npos;
  if (type == "hash") {
    for (const auto& m : v.object()) {
      if (m.key == search || m.value.text().find(search) != std::string::npos) return true;
    }
    return false;
  }
  if (type == "list" || type == "set" || type == "zset") {
    for (const auto& e : v.array()) {
      if (e.text() == search) return true;
    }
  }
  return false;
}

Result<bool> KeyService::Matches(std::stop_token stop, client::Client& c, const KeyCache& cache,
                                 const std::string& name, const std::string& path,
                                 const std::string& search, bool deep) {
  if (name.find(search) != std::string::npos) return true;
  if (!deep) return false;
  VORN_ASSIGN_OR_RETURN(client::Reply t, c.Do(stop, {"TYPE", path}));
  if (!t.str.empty()) {
    VORN_ASSIGN_OR_RETURN(bool m, ValueMatches(stop, c, path, t.str, search));
    if (m) return true;
  }
  const std::string prefix = path + ":";
  for (auto it = cache.paths().lower_bound(prefix); it != cache.paths().end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    for (const std::string& seg : it->second) {
      if (seg.find(search) != std::string::npos) return true;
    }
  }
  return false;
}

Result<std::vector<models::RedisKeyDto>> KeyService::GetRedisKeys(std::stop_token stop,
                                                                  std::string_view broker,
                                                                  const std::string& search,
                                                                  bool deep) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(auto names, ScanKeys(stop, *c, ""));
  const KeyCache cache(names);
  std::set<std::string> top;
  for (const auto& n : names) top.insert(n.substr(0, n.find(':')));
  std::vector<models::RedisKeyDto> out;
  for (const auto& seg : top) {
    models::RedisKeyDto e;
    e.key = seg;
    e.short_key = seg;
    e.child_count = cache.CountWithPrefix(seg);
    MarkBinary(seg, e);
    if (!search.empty()) {
      VORN_ASSIGN_OR_RETURN(bool m, Matches(stop, *c, cache, seg, seg, search, deep));
      if (!m) continue;
    }
    out.push_back(std::move(e));
  }
  return out;
}

Result<std::vector<models::RedisKeyDto>> KeyService::GetRedisChildKeys(std::stop_token stop,
                                                                       std::string_view broker,
                                                                       const std::string& parent,
                                                                       const std::string& search) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(auto names, ScanKeys(stop, *c, parent + ":*"));
  const KeyCache cache(names);
  std::vector<models::RedisKeyDto> out;
  const auto* children = cache.Children(parent);
  if (children == nullptr) return out;
  for (const std::string& seg : *children) {
    const std::string path = parent + ":" + seg;
    models::RedisKeyDto e;
    e.key = seg;
    e.short_key = path;
    e.child_count = cache.CountWithPrefix(path);
    MarkBinary(path, e);
    if (!search.empty()) {
      VORN_ASSIGN_OR_RETURN(bool m, Matches(stop, *c, cache, seg, path, search, true));
      if (!m) continue;
    }
    out.push_back(std::move(e));
  }
  return out;
}

Result<models::RedisValueDto> KeyService::GetKeyValue(std::stop_token stop, std::string_view broker,
                                                      const std::string& key) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(client::Reply t, c->Do(stop, {"TYPE", key}));
  if (t.str == "none") return Fail(Error::WrapWith(kErrKeyNotFound, "key not found: " + key));
  models::RedisValueDto out;
  out.key = key;
  out.type = text::AsciiUpper(t.str);
  VORN_ASSIGN_OR_RETURN(out.value, ReadValue(stop, *c, key, t.str));
  int64_t bytes = 0;
  if (out.value && !TextsAreUtf8(*out.value, bytes)) out.binary = true;
  out.byte_size = bytes;
  VORN_ASSIGN_OR_RETURN(client::Reply ttl, c->Do(stop, {"TTL", key}));
  out.ttl = ttl.integer < 0 ? ttl.integer : ttl.integer * 1'000'000'000;
  return out;
}

Status KeyService::UpdateKeyValue(std::stop_token stop, std::string_view broker,
                                  const std::string& key, const std::string& type,
                                  const std::string& value) {
  if (type != "STRING" && type != "LIST") {
    return Fail("Data type \"" + type + "\" not supported yet.");
  }
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(bool exists, KeyExists(stop, *c, key));
  if (!exists) return Fail("Key \"" + key + "\" does not exists yet.");
  VORN_ASSIGN_OR_RETURN(client::Reply t, c->Do(stop, {"TYPE", key}));
  const std::string actual = text::AsciiUpper(t.str);
  if (actual != type) {
    return Fail("Key \"" + key + "\" holds a " + actual + " value, not " + type + ".");
  }
  if (type == "STRING") {
    VORN_TRY(c->Do(stop, {"SET", key, value, "KEEPTTL"}));
    return {};
  }
  // A list stays a list: its elements become the one value, its time to live is kept.
  VORN_ASSIGN_OR_RETURN(client::Reply pttl, c->Do(stop, {"PTTL", key}));
  std::vector<client::Args> cmds = {{"DEL", key}, {"RPUSH", key, value}};
  if (pttl.integer > 0) cmds.push_back({"PEXPIRE", key, std::to_string(pttl.integer)});
  VORN_TRY(c->Transaction(stop, cmds));
  return {};
}

Status KeyService::AddKey(std::stop_token stop, std::string_view broker, const std::string& key,
                          const std::optional<std::string>& expiration,
                          const std::optional<std::string>& value) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(bool exists, KeyExists(stop, *c, key));
  if (exists) return Fail("key " + key + " already exists");
  int64_t seconds = 0;
  if (expiration) {
    auto d = common::ParseISO8601(*expiration);
    if (!d) return FailWrap("error while parsing redis key expiration", d.error());
    seconds = std::chrono::duration_cast<std::chrono::seconds>(*d).count();
  }
  client::Args args = {"SET", key, value.value_or("")};
  if (seconds > 0) {
    args.push_back("EX");
    args.push_back(std::to_string(seconds));
  }
  VORN_TRY(c->Do(stop, args));
  return {};
}

Status KeyService::DeleteKey(std::stop_token stop, std::string_view broker,
                             const std::string& key) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_ASSIGN_OR_RETURN(client::Reply removed, c->Do(stop, {"DEL", key}));
  if (removed.integer == 0) return Fail(Error::WrapWith(kErrKeyNotFound, "key not found: " + key));
  return {};
}

}  // namespace vorn::redis
