// How a kind's folder builds its part of the scenario steps (kind_steps.hpp) over its own service:
// the read and the send of one message bound to the service, the template send over that send, and
// the descriptor's members that install them. The kind writes its read, its send and its template
// message; what they are wrapped in is written here once.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "internal/core/brokers/kind.hpp"

namespace vorn::core::brokers {

// `f` with the service bound as its first argument: `f(*service, args...)`, `f` a function that
// takes the service first or one of the service's member functions.
template <class Service, class F>
auto BoundTo(std::shared_ptr<Service> service, F f) {
  return [service = std::move(service), f](auto&&... args) {
    return std::invoke(f, *service, std::forward<decltype(args)>(args)...);
  };
}

// The steps of a kind over its service: the read `read(*service, ctx, selector, query)`, and the
// template send `sender_over(send)` over the send of one message `send(*service, ctx, ...)`.
// Without a service the kind is not read and its template sends fail as not configured
// (`sender_over(nullptr)`).
template <class Service, class Read, class SenderOver, class Send>
KindSteps StepsOn(std::shared_ptr<Service> service, Read read, SenderOver sender_over, Send send) {
  if (!service) return {nullptr, sender_over(nullptr)};
  return {BoundTo(service, read), sender_over(BoundTo(service, send))};
}

// The steps of a kind that reads and sends no templates: none without a service.
template <class Service, class Read>
KindSteps StepsOn(std::shared_ptr<Service> service, Read read) {
  if (!service) return {};
  return {BoundTo(std::move(service), read), nullptr};
}

// Fills the descriptor's read_selectors with `rules` and its new_steps with `StepsOver(service)`
// over the service that `ServiceOf(ctx)` finds (null when start-up gives none).
template <auto ServiceOf, auto StepsOver>
void AddStepsOver(KindDescriptor& kind, std::span<const SelectorRule> rules) {
  kind.read_selectors = rules;
  kind.new_steps = [](const KindStepsContext& ctx) -> KindSteps {
    return StepsOver(ServiceOf(ctx));
  };
}

// The message service of the kind's registered adapter, when it is one of type Adapter.
template <class Adapter>
auto MessagesOf(const KindStepsContext& ctx)
    -> std::remove_cvref_t<decltype(std::declval<Adapter&>().GetMessageService())> {
  auto adapter = std::dynamic_pointer_cast<Adapter>(ctx.adapter);
  if (!adapter) return nullptr;
  return adapter->GetMessageService();
}

}  // namespace vorn::core::brokers

// The declarations, in a kind's namespace, of its part of the steps over its service `Service`
// (StepsOver: StepsOn over the service, a null one included) and of AddSteps, which its kind.cpp
// calls to fill the descriptor's read_selectors and new_steps (AddStepsOver).
#define VORN_KIND_STEPS(Service)                                                \
  ::vorn::core::brokers::KindSteps StepsOver(std::shared_ptr<Service> service); \
  void AddSteps(::vorn::core::brokers::KindDescriptor& kind)

// The same for a kind whose templates are sent, with TemplateSenderOver: the template send over
// `send`, of type `Send`, the send of one of the kind's messages (TemplateSendOver; without a
// send: "<kind> sender is not configured").
#define VORN_KIND_TEMPLATE_STEPS(Service, Send)                        \
  ::vorn::core::brokers::TemplateSender TemplateSenderOver(Send send); \
  VORN_KIND_STEPS(Service)
