#include "internal/core/brokers/artemis/mapper.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/mapper/mapper_test_support.hpp"

namespace vorn::artemis {
namespace {

using core::mapper::testing::Record;
using core::mapper::testing::Stored;
using core::model::StringMap;

TEST(ArtemisMapperTest, StoreKeysAreWrittenWhateverTheProtocol) {
  ArtemisBrokerDTO artemis;
  artemis.security_properties = SecurityProperties{"", CertsProperties{}, {}};
  EXPECT_EQ(Stored(artemis),
            (StringMap{{"url", ""}, {"ssl.keystore.location", ""}, {"ssl.keystore.password", ""}}));
  ArtemisMapper am;
  EXPECT_FALSE(am.MapEntityToDTO(Record("ARTEMIS", Stored(artemis))).security_properties);
  auto tls = am.MapEntityToDTO(
      Record("ARTEMIS", {{"security.protocol", "SSL"}, {"ssl.truststore.location", "/t"}}));
  ASSERT_TRUE(tls.security_properties);
  EXPECT_TRUE(tls.security_properties->truststore);
  EXPECT_FALSE(tls.security_properties->keystore);
}

}  // namespace
}  // namespace vorn::artemis
