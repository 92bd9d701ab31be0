/*
 * Checks the node's settings once, then hands a poll to PollUntilMatch that reads, matches and
 * binds. A bad selector document, broker type or header expression fails before the wait starts.
 * The poll's own errors go back bare, because PollUntilMatch puts the node's name before them,
 * while the earlier failures are given that prefix here.
 */
#include "internal/workflow/engine/steps/read_message_step.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "internal/platform/log/logger.hpp"
#include "internal/workflow/durable/orchestrator.hpp"
#include "internal/workflow/engine/steps/queue_selector.hpp"
#include "internal/workflow/engine/steps/read_loop.hpp"
#include "pkg/models/tasks.gen.hpp"

namespace vorn::workflow::engine::steps {

ReadMessageStep::ReadMessageStep(ReadSources sources,
                                 std::shared_ptr<context::runtime::Store> store,
                                 std::chrono::milliseconds interval, log::Logger* log)
    : sources_(std::move(sources)), store_(std::move(store)), interval_(interval), log_(log) {
  // Looks at the member, because the sources parameter has already been moved from.
  any_read_ = std::any_of(sources_.begin(), sources_.end(),
                          [](const auto& entry) { return bool(entry.second.read); });
}

Status ReadMessageStep::Execute(const CallContext& ctx, int64_t scenario_id,
                                std::string_view document, std::string_view node_uuid,
                                const models::ReadMessagePropertiesDto& props) const {
  if (!store_ || !any_read_) return Fail("READ_MESSAGE: executor is not configured");
  const std::string node(node_uuid);
  auto wrap = [&](const Error& e) {
    return Fail(Error::Wrap(fmt::format("READ_MESSAGE {}", node), e));
  };
  auto selector = QueueSelectorFromBpmn(document, node_uuid);
  if (!selector) return wrap(selector.error());
  auto kind = ParseBrokerType(*selector);
  if (!kind) return wrap(kind.error());

  std::optional<HeaderPattern> pattern;
  // An empty expression counts as none, and then pattern stays unset and FirstMatch is given a
  // null pointer.
  if (props.header_regex && !props.header_regex->empty()) {
    auto compiled = HeaderPattern::Compile(*props.header_regex);
    if (!compiled) return wrap(Error::Wrap("headerRegex", compiled.error()));
    pattern = std::move(*compiled);
  }

  auto source = sources_.find(*kind);
  if (source == sources_.end() || !source->second.read) {
    return Failf("READ_MESSAGE {}: broker {} is not supported or service is nil", node,
                 Quote(*kind));
  }
  // A selector that lacks what its kind needs fails the first poll, which runs at once.
  const Status selector_ok = CheckSelector(sources_, *kind, *selector);

  std::optional<std::string> seek;
  if (props.seek_direction) seek = props.seek_direction->str();
  const std::chrono::minutes width = WindowWidth(props.seek_deep_in_minutes);
  const std::string binding_rules = props.binding_rules.value_or("");

  // Kept outside the poll so that a text repeated by later polls is logged once per Execute call.
  // The note refers to locals of this call, so a read must not keep it beyond that.
  std::set<std::string> noted;
  auto note = [&](std::string text) {
    if (!noted.insert(text).second || log_ == nullptr) return;
    log_->Warn("READ_MESSAGE read is incomplete",
               {log::F("scenarioId", scenario_id), log::F("node", node), log::F("broker", *kind),
                log::F("note", text)});
  };
  auto poll = [&]() -> Result<bool> {
    if (!selector_ok) return Fail(selector_ok.error());
    // The window is taken anew from the current time on each poll, so it moves along with the
    // wait. A message that did not match may be read again while it is still inside.
    VORN_ASSIGN_OR_RETURN(ReadWindow window, WindowEndingAt(Time::NowUtc(), width));
    ReadQuery q{std::move(window), SeekDirection(seek), std::string(ReadOrder(seek)), note};
    VORN_ASSIGN_OR_RETURN(std::vector<Candidate> candidates,
                          source->second.read(ctx, *selector, q));
    auto found = FirstMatch(pattern ? &*pattern : nullptr, candidates);
    if (!found) return false;
    // A failed binding ends the whole wait with its error; later candidates are not tried in its
    // place.
    VORN_TRY(MergeBindings(*store_, scenario_id, candidates[*found].body, binding_rules));
    return true;
  };

  PollLoopOptions options;
  // Without a value the limit stays unset, and only a match, an error or a stop ends the wait.
  if (auto limit = TimeLimit(props.timeout)) options.limit = *limit;
  options.interval = interval_;
  options.canceled = kErrCanceled;
  // The poll refers to locals by reference, which works because it runs only within this call.
  return PollUntilMatch(ctx.StopToken(), node, poll, options);
}

}  // namespace vorn::workflow::engine::steps
