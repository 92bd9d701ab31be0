// The client's own first look at a cluster before a librdkafka handle is made for it: librdkafka
// starts a thread for every broker a cluster's metadata lists, so the broker count is asked first
// on a connection of our own (TLS and a SASL PLAIN login as the settings say) and a cluster that
// lists more than kMaxClusterBrokers is refused before any thread starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>

#include "internal/core/brokers/kafka/client/settings.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::kafka::client {

// "the cluster lists %d brokers, more than the %d the client connects to".
std::string TooManyBrokersText(size_t listed);

// Asks the first bootstrap server that answers for the cluster's brokers (a Metadata request for
// no topic), within 10 s or by `deadline` if that comes first, reading only the answer's size and
// the broker count. Under a SCRAM login, which is not done here, no server is asked. Fails only
// when the count is over the bound; whatever else happens (no connection, a refused login, an
// answer that cannot be read, the deadline passing, the stop requested) is left to librdkafka and
// the call to report.
Status ProbeBrokerCount(const ConnectionSettings& settings, const std::stop_token& stop,
                        std::chrono::steady_clock::time_point deadline);

}  // namespace vorn::kafka::client
