// A broker kind in the scenario steps: what the read-message step asks of a kind's read (the
// candidates of one poll's time window, in the order they are offered), what its node's queue
// selector must carry for each broker type the kind reads, and the send-message step's send of a
// template's message. A kind supplies them through its descriptor (kind.hpp); the steps name no
// kind.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/call_context.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_value.hpp"
#include "internal/platform/timefmt/time.hpp"

namespace vorn::core::brokers {

// Header name to header text.
using Headers = std::map<std::string, std::string>;

// One message offered to the matching: its headers and its body (absent counts as empty).
struct Candidate {
  std::optional<Headers> headers;
  std::string body;
};

// The time window one poll reads.
struct ReadWindow {
  Time from;
  Time to;
};

// What one poll asks of a read.
struct ReadQuery {
  ReadWindow window;
  std::string seek_direction;  // "BACKWARD" unless the node says otherwise
  std::string order;           // "NEWEST_FIRST", or "OLDEST_FIRST" for "FORWARD"
  // Where a read tells what the step's log should say about it (a read that stopped at a limit,
  // a part that could not be read); each text is logged once per step.
  std::function<void(std::string)> note;
};

// The candidates of one poll, in the order they are offered.
using Candidates = std::vector<Candidate>;

// The read of one broker kind: the candidates of one poll. The selector carries the members its
// broker type needs (SelectorRule).
using ReadSource = std::function<Result<Candidates>(
    const CallContext& ctx, const json::Value& selector, const ReadQuery& query)>;

// The members a selector of one broker type must carry, in their order ({"brokerName",
// "topicName"}); at most kMost of them.
class SelectorMembers {
 public:
  static constexpr size_t kMost = 4;

  constexpr SelectorMembers() = default;
  constexpr SelectorMembers(std::initializer_list<std::string_view> names) : count_(names.size()) {
    if (names.size() > kMost)
      throw std::length_error("a selector names more members than it holds");
    std::copy(names.begin(), names.end(), names_.begin());
  }

  constexpr const std::string_view* begin() const { return names_.data(); }
  constexpr const std::string_view* end() const { return names_.data() + count_; }
  constexpr bool empty() const { return count_ == 0; }

 private:
  std::array<std::string_view, kMost> names_{};
  size_t count_ = 0;
};

// What a read-message node's selector of one broker type must carry: each required member a
// non-empty text, else Missing(); a member of another type fails with "<word> selector: ..." (the
// kind's own word).
struct SelectorRule {
  std::string_view type;  // "KAFKA"
  std::string_view word;  // "kafka"
  SelectorMembers required;

  // The type in lower case and the members in words: "kafka: brokerName and topicName required".
  std::string Missing() const {
    std::string out = text::AsciiLower(type) + ": ";
    for (const std::string_view* m = required.begin(); m != required.end(); ++m) {
      if (m != required.begin()) out += m + 1 == required.end() ? " and " : ", ";
      out += *m;
    }
    return out + " required";
  }
};

// A template's message as the send-message step hands it to the send of the template's kind.
struct TemplateMessage {
  std::string_view broker;  // the broker's name
  std::string_view name;    // the queue's (topic's, stream's) name
  std::string_view parent;  // the queue's parent (a consumer group, an address); empty: none
  std::string_view body;    // the template's stored body: the kind's template record
  // The template's own parameters ("paramsV1") with the user's values laid over them, generated
  // when asked for; none for a template without any.
  std::function<std::map<std::string, std::string>()> params;

  std::map<std::string, std::string> Params() const {
    return params ? params() : std::map<std::string, std::string>{};
  }
};

// Sends the template's message once; the error is the step's.
using TemplateSender = std::function<Status(const CallContext& ctx, const TemplateMessage& m)>;

// A kind's send of one message to a destination of a broker named by two texts (a stream and a
// subject, an address and a queue, a stream and a consumer group).
template <class Message>
using MessageSendTo =
    std::function<Status(const CallContext& ctx, std::string_view broker, std::string_view first,
                         std::string_view second, const Message& message)>;

// The kind's part of the steps, built at start-up: its read under each broker type of its
// selector rules (none: its nodes fail as not supported) and its template send (none: its
// templates are not sent). A kind's folder builds it in its steps.hpp (service_steps.hpp):
// `StepsOver(service)` over the kind's message service (without one the kind is not read and its
// sends fail as not configured), and `AddSteps(descriptor)`, called by its kind.cpp, fills the
// descriptor's read_selectors and new_steps (kind.hpp).
struct KindSteps {
  ReadSource read;
  TemplateSender send;
};

// Reads that look at a bounded number of messages per poll look at this many.
constexpr int64_t kReadSearchDepth = 5000;

// The text member of the selector, or "".
inline std::string SelectorText(const json::Value& selector, std::string_view member) {
  const json::Value* v = selector.Find(member);
  return v != nullptr && v->is_string() ? v->text() : std::string();
}

// Candidates arranged newest first by `timestamp` (a Time or std::optional<Time>: a function of
// the item or its member), those without one last, keeping the given order among equals.
template <typename T, typename Stamp>
void NewestFirst(std::vector<T>& items, Stamp timestamp) {
  std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
    std::optional<Time> ta = std::invoke(timestamp, a), tb = std::invoke(timestamp, b);
    if (!ta || !tb) return ta.has_value() && !tb.has_value();
    return ta->instant > tb->instant;
  });
}

// The messages newest first (NewestFirst), each with its headers and its body (the message's
// std::optional<std::string> member `body`).
template <typename T, typename Stamp>
Candidates NewestFirstCandidates(std::vector<T> items, Stamp stamp,
                                 std::optional<std::string> T::*body) {
  NewestFirst(items, stamp);
  Candidates out;
  out.reserve(items.size());
  for (auto& m : items) out.push_back({std::move(m.headers), std::move(m.*body).value_or("")});
  return out;
}

}  // namespace vorn::core::brokers
