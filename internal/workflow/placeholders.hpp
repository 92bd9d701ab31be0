// Run-variable placeholders: "%{name}" in a step's texts stands for the run variable `name`
// (blanks around the name are ignored; "%{}" is no placeholder, and a placeholder holds no "}").
// Placeholders of names that are not given stay in the text as written; inserted texts are not
// scanned again (text::FillPlaceholders). Every helper works on the values it is handed and is safe
// to call from concurrent branches.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "internal/context/runtime/store.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::models {
class HttpRequestDto;
}

namespace vorn::workflow {

// Variables as texts, the form that text substitution takes.
using TextVariables = std::map<std::string, std::string, std::less<>>;

// The most text that one substitution builds for a source the interpreters read: a script's, a
// condition's. Every substitution stops with text::kErrFilledTooLarge ("text too large once
// filled: more than ...") before its text passes the size its destination accepts.
inline constexpr size_t kMaxSourceText = size_t{32} << 20;

// The text with each placeholder of a given name replaced by that variable's text; at most
// `max_bytes` of it.
Result<std::string> ReplacePercentBraces(std::string_view text, const TextVariables& vars,
                                         size_t max_bytes);

// The run variables as texts: a text stays itself, any other value becomes its JSON text (numbers
// in shortest form, 3 and not 3.0; members in ascending key order). Absent (null) values are left
// out, so their placeholders stay in place.
TextVariables VariablesToStringMap(const context::runtime::Variables& vars);

// The text with each placeholder replaced by the JSON literal of its variable's value (a text
// becomes a quoted, fully escaped string), for texts read as source: scripts and conditions.
// Absent values and unknown names leave their placeholders in place. Only the variables named
// are written as JSON.
Result<std::string> SubstitutePercentBracesJSONLiterals(std::string_view text,
                                                        const context::runtime::Variables& vars,
                                                        size_t max_bytes = kMaxSourceText);

// The JSON text of a run variable's value as the two substitutions use it.
std::string VariableJSON(const json::Value& v);

// Substitutes the request's URL, header values, query parameter values and the content of a raw
// body, in place, all of them together within the size of a request body that is sent
// (core::rest::kMaxRequestBody); nothing for a null request or no variables.
Status ApplyPercentBracesToHTTPRequest(models::HttpRequestDto* request, const TextVariables& vars);

// The variable name a reference stands for: "%{ name }" (blanks allowed around the whole and the
// name) and "name" both give "name"; "%{}" gives "".
std::string NormalizePropertyRef(std::string_view ref);

}  // namespace vorn::workflow
