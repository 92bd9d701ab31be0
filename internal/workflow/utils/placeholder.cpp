#include "internal/workflow/utils/placeholder.hpp"

#include "internal/platform/base/text.hpp"
#include "internal/platform/json/json_writer.hpp"

namespace vorn::workflow::utils {

std::string ReplacePercentBraces(std::string_view text, const TextVariables& vars) {
  if (vars.empty() || text.find("%{") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = text.find("%{", i);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) break;  // no later placeholder can close either
    if (close == open + 2) {                     // "%{}" is none
      out.append(text.substr(i, open + 1 - i));
      i = open + 1;
      continue;
    }
    out.append(text.substr(i, open - i));
    auto it = vars.find(vorn::text::TrimSpace(text.substr(open + 2, close - open - 2)));
    if (it != vars.end()) {
      out.append(it->second);
    } else {
      out.append(text.substr(open, close + 1 - open));
    }
    i = close + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::string SubstitutePercentBracesJSONLiterals(std::string_view text,
                                                const context::runtime::Variables& vars) {
  if (vars.empty() || text.find("%{") == std::string_view::npos) return std::string(text);
  TextVariables literals;
  for (const auto& [name, value] : vars) {
    if (value.is_null()) continue;
    literals.emplace(name, json::Serialize(value));
  }
  return ReplacePercentBraces(text, literals);
}

}  // namespace vorn::workflow::utils
