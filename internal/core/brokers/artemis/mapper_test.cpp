// The Artemis mapper's property keys, one case a line.
#include <gtest/gtest.h>

#include "internal/core/brokers/mapper/mapper_test_support.hpp"

namespace vorn::artemis {
namespace {

TEST(BrokerMappersTest, ArtemisKeys) {
  core::mapper::testing::ExpectMapperCases({
      // The login, under the kind's prefix; an empty member is not stored.
      {"artemis login",
       "ARTEMIS",
       R"({"url":"tcp://h","username":"u","password":""})",
       {{"url", "tcp://h"}, {"artemis.username", "u"}},
       R"({"username":"u","password":null})",
       {}},

      // Artemis: the store keys are written whatever the protocol.
      {"artemis store keys",
       "ARTEMIS",
       R"({"securityProperties":{"protocol":"","keystore":{}}})",
       {{"url", ""}, {"ssl.keystore.location", ""}, {"ssl.keystore.password", ""}},
       R"({"securityProperties":null})",
       {}},
      {"artemis TLS",
       "ARTEMIS",
       "",
       {{"security.protocol", "SSL"}, {"ssl.truststore.location", "/t"}},
       R"({"securityProperties":{"truststore":{},"keystore":null}})",
       {}},
  });
}

}  // namespace
}  // namespace vorn::artemis
