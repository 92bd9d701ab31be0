// The one place where the errors of the broker areas' routes lose the brokers' secrets before
// they are answered or logged.
#pragma once

#include <functional>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/http/http.hpp"
#include "internal/platform/log/logger.hpp"

namespace vorn::core::handler {

// The masks of the brokers' secrets (brokers::Service::SecretMasks, which the logger applies too),
// read only when an answer has something to mask; never waits on the database.
using SecretMasksSource = std::function<log::Masks()>;

// A middleware that writes the brokers' secrets masked as their records mask them
// (mapper::SecretMasks) in the error a route gives back (which the error handler answers and the
// request log line quotes) and in an error answer (status 400 or more) the route wrote itself,
// there also as they are written inside JSON texts. The error keeps its identity and status.
http::MiddlewareFunc MaskBrokerSecrets(SecretMasksSource masks);

}  // namespace vorn::core::handler
