// How the read-message step recognises the message it waits for and what it takes from it: the
// candidate's headers as one canonical JSON text matched against the node's header expression
// (RE2 syntax, a match anywhere counts), and the body binding rules that copy values of the found
// message's JSON body into run variables. The candidates come from the kinds' reads
// (core::brokers::ReadSource).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/context/runtime/store.hpp"
#include "internal/core/brokers/kind_steps.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_value.hpp"

namespace re2 {
class RE2;
}

namespace vorn::workflow::engine::steps {

using core::brokers::Candidate;
using core::brokers::Headers;

// "{}" for no or empty headers; otherwise a compact JSON object, names in ascending byte order,
// strings escaped HTML-safe ("<", ">", "&" as \u003c, \u003e, \u0026; U+2028, U+2029 escaped).
std::string HeadersJSONString(const std::optional<Headers>& headers);

// A compiled header expression. Safe to share between threads.
class HeaderPattern {
 public:
  // Fails with "error parsing regexp: <reason>" for an expression RE2 cannot compile.
  static Result<HeaderPattern> Compile(std::string_view expr);
  // Whether the expression matches anywhere in `text`.
  bool Matches(std::string_view text) const;

 private:
  HeaderPattern() = default;  // only Compile makes one
  std::shared_ptr<const re2::RE2> re_;
};

// True without a pattern; otherwise whether the pattern matches the headers' JSON text.
bool HeadersMatch(const HeaderPattern* pattern, const std::optional<Headers>& headers);

// The index of the first candidate whose headers match, if any.
std::optional<std::size_t> FirstMatch(const HeaderPattern* pattern,
                                      const std::vector<Candidate>& candidates);

// Copies into `target` the body values that the rules name: the rules are a JSON document shaped
// like the body whose text leaves "%{name}" name the variable receiving the body value at that
// place. Nothing happens when the rules or the body are empty. Fails with "bindingRules JSON: ..."
// or "message body JSON: ..." (then `target` is unchanged). Numbers are bound as double-precision
// values.
Status ApplyNestedBindingRules(std::string_view rules, std::string_view body,
                               context::runtime::Variables& target);

// A value of a decoded JSON body as a run variable holds it: numbers as double-precision values
// (12.50 becomes 12.5), inside lists and objects too.
json::Value AsDecodedJson(const json::Value& v);

// Binds the found message's body by the node's rules (when not empty) and merges what was bound
// into the run's variables; an error leaves the variables unchanged.
Status MergeBindings(context::runtime::Store& store, int64_t scenario_id, std::string_view body,
                     std::string_view binding_rules);

}  // namespace vorn::workflow::engine::steps
