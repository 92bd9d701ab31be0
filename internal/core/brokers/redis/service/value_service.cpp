/*
 * Turns each add or delete on a Redis list, hash, set or deque into one command, script or
 * transaction on the client that BrokerService gives for the named broker. Adds build their
 * command and go through Write, which also handles the optional expiry; deletes talk to the client
 * directly or through Single. Replies are dropped, so a delete that matched nothing still
 * succeeds, while errors travel back as Status. The only state is the shared BrokerService.
 */
#include "internal/core/brokers/redis/service/value_service.hpp"

#include <fmt/format.h>

#include <chrono>

#include "internal/platform/config/config.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::redis {

// Comparing and deleting inside one script keeps another client from changing the field in
// between. A missing field reads as false in Lua, which equals no string, so the answer is 0.
const std::string_view kMapDeleteScript =
    " \n"
    "\t\t\tif redis.call('hget', KEYS[1], ARGV[1]) == ARGV[2] then\n"
    "\t\t\t\treturn redis.call('hdel', KEYS[1], ARGV[1]) \n"
    "\t\t\telse \n"
    "\t\t\t\treturn 0 \n"
    "\t\t\tend\n"
    "\t\t";

// ARGV[1] the write command (one of the area's own), ARGV[2] the seconds, the rest its arguments.
const std::string_view kWriteThenExpireScript =
    "local n = redis.call(ARGV[1], KEYS[1], unpack(ARGV, 3))\n"
    "redis.call('expire', KEYS[1], ARGV[2])\n"
    "return n\n";

// The marker has to differ from the list's real elements, because it is removed by value.
// Wall-clock time plus a monotonic reading with nine decimals sets one call apart from another.
std::string ListDeleteMarker() {
  const double mono = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count() /
                      1e9;
  return fmt::format("VORN_DELETION_{} m={:+.9f}", FormatStoredTime(Time::Now()), mono);
}

ValueService::ValueService(std::shared_ptr<BrokerService> brokers) : brokers_(std::move(brokers)) {}

// Expects `write` as command, key, then arguments, with the same key as `key`. The expiration is
// checked before a client is asked for, so a bad one reaches no broker. The expiry covers the
// whole key, earlier elements included; without an expiration a key's existing expiry stays as it
// was.
Status ValueService::Write(std::stop_token stop, std::string_view broker, const std::string& key,
                           client::Args write, const std::optional<std::string>& expiration) {
  int64_t seconds = 0;
  if (expiration) {
    VORN_ASSIGN_OR_RETURN(auto d, config::ParseDuration(*expiration));
    if (d.count() <= 0) {
      return Fail("expiration must be positive: " + *expiration);
    }
    seconds = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    // The cast drops fractions, so 2.9 s becomes 2 and 500 ms becomes 0. EXPIRE with 0 would
    // delete the key just written, hence the minimum of 1.
    if (seconds == 0) seconds = 1;
  }
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  if (!expiration) {
    VORN_TRY(c->Do(stop, write));
    return {};
  }
  // One atomic step; a write the server refuses (a key of another type) ends the script before
  // the expiry, which a MULTI would still have applied.
  client::Args args = {write.front(), std::to_string(seconds)};
  // Skips the command and the key, as the key travels in KEYS[1]. For {"RPUSH", "k", "v"} and 90
  // seconds the script gets KEYS {"k"} and ARGV {"RPUSH", "90", "v"}, and unpacks from the third
  // on.
  args.insert(args.end(), write.begin() + 2, write.end());
  VORN_TRY(c->Eval(stop, kWriteThenExpireScript, {key}, args));
  return {};
}

Status ValueService::Single(std::stop_token stop, std::string_view broker, client::Args cmd) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  VORN_TRY(c->Do(stop, cmd));
  return {};
}

Status ValueService::AddListValue(std::stop_token stop, std::string_view broker,
                                  const std::string& key, const std::string& value,
                                  const std::optional<std::string>& expiration) {
  return Write(stop, broker, key, {"RPUSH", key, value}, expiration);
}

Status ValueService::DeleteListValue(std::stop_token stop, std::string_view broker,
                                     const std::string& key,
                                     const std::optional<std::string>& value,
                                     const std::optional<int64_t>& index) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  if (value) {
    // Count 0 makes LREM remove all matches, not just the first.
    VORN_TRY(c->Do(stop, {"LREM", key, "0", *value}));
    return {};
  }
  if (!index) return {};
  const std::string marker = ListDeleteMarker();
  // Redis has no delete by index, so the element is overwritten with the marker and the marker
  // removed. Index -1 on [a, b, a] gives [a, b, marker], then [a, b]; removing "a" by value would
  // have taken the first one too. Both commands share a transaction so that other clients don't
  // see the marker.
  VORN_TRY(c->Transaction(
      stop, {{"LSET", key, std::to_string(*index), marker}, {"LREM", key, "1", marker}}));
  return {};
}

Status ValueService::AddMapValue(std::stop_token stop, std::string_view broker,
                                 const std::string& key, const std::string& field,
                                 const std::string& value,
                                 const std::optional<std::string>& expiration) {
  return Write(stop, broker, key, {"HSET", key, field, value}, expiration);
}

Status ValueService::DeleteMapValue(std::stop_token stop, std::string_view broker,
                                    const std::string& key, const std::string& field,
                                    const std::optional<std::string>& value) {
  VORN_ASSIGN_OR_RETURN(ClientPtr c, brokers_->ClientFor(broker));
  if (value) {
    VORN_TRY(c->Eval(stop, kMapDeleteScript, {key}, {field, *value}));
    return {};
  }
  VORN_TRY(c->Do(stop, {"HDEL", key, field}));
  return {};
}

Status ValueService::AddSetValue(std::stop_token stop, std::string_view broker,
                                 const std::string& key, const std::string& value,
                                 const std::optional<std::string>& expiration) {
  return Write(stop, broker, key, {"SADD", key, value}, expiration);
}

Status ValueService::DeleteSetValue(std::stop_token stop, std::string_view broker,
                                    const std::string& key,
                                    const std::optional<std::string>& value) {
  if (!value) return Fail("a value to delete is required");
  return Single(stop, broker, {"SREM", key, *value});
}

Status ValueService::AddDequeValue(std::stop_token stop, std::string_view broker,
                                   const std::string& key, const std::string& command,
                                   const std::string& value,
                                   const std::optional<std::string>& expiration) {
  // The comparison is case-sensitive, so "lpush" is refused too. The caller's text becomes the
  // Redis command itself, and this check limits it to the two pushes.
  if (command != "LPUSH" && command != "RPUSH") {
    return Fail("Command \"" + command + "\" is not LPUSH or RPUSH.");
  }
  return Write(stop, broker, key, {command, key, value}, expiration);
}

Status ValueService::DeleteDequeValue(std::stop_token stop, std::string_view broker,
                                      const std::string& key,
                                      const std::optional<std::string>& value) {
  if (!value) return Fail("a value to delete is required");
  // A deque is a plain list here, so equal elements go wherever they stand, not only at the ends.
  return Single(stop, broker, {"LREM", key, "0", *value});
}

}  // namespace vorn::redis
