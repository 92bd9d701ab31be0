// What the kinds' template sends share: the template's body read as the kind's template record,
// the kind's message begun from the record's type and headers, and the "{{key}}" and "${key}"
// placeholders of its texts filled from the template's own parameters
// (core::params::Service::ReplaceInContent).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/core/brokers/kind_steps.hpp"
#include "internal/core/service/params/service.hpp"
#include "internal/platform/base/error.hpp"
#include "internal/platform/json/json_codec.hpp"

namespace vorn::core::brokers {

using TemplateValues = std::map<std::string, std::string>;

// The body as the kind's template record; the decoder's error as it is.
template <typename T>
Result<T> DecodeTemplate(std::string_view body) {
  T out;
  VORN_TRY(json::Decode(body, out));
  return out;
}

// The text with its placeholders filled, when there is one; fails when the filled text would pass
// params::kMaxFilledText.
inline Status FillPlaceholders(std::optional<std::string>& text, const TemplateValues& values) {
  if (!text) return {};
  VORN_ASSIGN_OR_RETURN(text, params::Service::ReplaceInContent(*text, values));
  return {};
}

// Each value of the map with its placeholders filled, when there is a map.
inline Status FillPlaceholders(std::optional<std::map<std::string, std::string>>& map,
                               const TemplateValues& values) {
  if (!map) return {};
  for (auto& [_, v] : *map) {
    VORN_ASSIGN_OR_RETURN(v, params::Service::ReplaceInContent(v, values));
  }
  return {};
}

// The template's message type, or the kind's own when it names none.
template <typename Enum>
std::string TypeOr(const Enum& type, std::string_view fallback) {
  return type.empty() ? std::string(fallback) : type.str();
}

// The kind's message begun from the template record: its type (the kind's own `type` when it names
// none) and its headers.
template <class Message, class Template>
Message MessageFrom(Template& t, std::string_view type) {
  Message m;
  m.type = TypeOr(t.type, type);
  m.headers = std::move(t.headers);
  return m;
}

// The fields (texts, maps of texts) with their placeholders filled from the given values; the
// first field that cannot be filled ends it with its error.
template <class... Fields>
Status FillAll(const TemplateValues& values, Fields&... fields) {
  Status st;
  if (!values.empty()) ((st ? st = FillPlaceholders(fields, values) : st), ...);
  return st;
}

// The fields with their placeholders filled from the template's own parameters, generated once;
// none filled when it has none.
template <class... Fields>
Status FillParams(const TemplateMessage& tm, Fields&... fields) {
  return FillAll(tm.Params(), fields...);
}

// A kind's template send over the kind's own send `send`: the template's body read as the kind's
// template record (`build_and_send`'s third parameter), then `build_and_send(ctx, template,
// record, send)` makes the kind's message and sends it. Without `send`: "<word> sender is not
// configured".
template <class Record, class Send>
TemplateSender TemplateSendOver(std::string_view word, Send send,
                                Status (*build_and_send)(const CallContext&, const TemplateMessage&,
                                                         Record, const Send&)) {
  return [word, send = std::move(send), build_and_send](const CallContext& ctx,
                                                        const TemplateMessage& tm) -> Status {
    if (!send) return Fail(std::string(word) + " sender is not configured");
    VORN_ASSIGN_OR_RETURN(Record record, DecodeTemplate<Record>(tm.body));
    return build_and_send(ctx, tm, std::move(record), send);
  };
}

}  // namespace vorn::core::brokers
