// Run-variable placeholders: "%{name}" in a step's texts stands for the run variable `name`
// (blanks around the name are ignored; "%{}" is no placeholder, and a placeholder holds no "}").
// Placeholders of names that are not given stay in the text as written; inserted texts are not
// scanned again. Every helper works on the values it is handed and is safe to call from
// concurrent branches.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "internal/context/runtime/store.hpp"

namespace vorn::models {
class HttpRequestDto;
}

namespace vorn::workflow {

// Variables as texts, the form that text substitution takes.
using TextVariables = std::map<std::string, std::string, std::less<>>;

// The text with each placeholder of a given name replaced by that variable's text.
std::string ReplacePercentBraces(std::string_view text, const TextVariables& vars);

// The run variables as texts: a text stays itself, any other value becomes its JSON text (numbers
// in shortest form, 3 and not 3.0; members in ascending key order). Absent (null) values are left
// out, so their placeholders stay in place.
TextVariables VariablesToStringMap(const context::runtime::Variables& vars);

// The text with each placeholder replaced by the JSON literal of its variable's value (a text
// becomes a quoted, fully escaped string), for texts read as source: scripts and conditions.
// Absent values and unknown names leave their placeholders in place.
std::string SubstitutePercentBracesJSONLiterals(std::string_view text,
                                                const context::runtime::Variables& vars);

// The JSON text of a run variable's value as the two substitutions use it.
std::string VariableJSON(const json::Value& v);

// Substitutes the request's URL, header values, query parameter values and the content of a raw
// body, in place; nothing for a null request or no variables.
void ApplyPercentBracesToHTTPRequest(models::HttpRequestDto* request, const TextVariables& vars);

// The variable name a reference stands for: "%{ name }" (blanks allowed around the whole and the
// name) and "name" both give "name"; "%{}" gives "".
std::string NormalizePropertyRef(std::string_view ref);

}  // namespace vorn::workflow
