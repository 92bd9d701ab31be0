#include "internal/core/brokers/etcd/mapper.hpp"

#include <gtest/gtest.h>

#include "internal/core/brokers/mapper/mapper_test_support.hpp"

namespace vorn::etcd {
namespace {

using core::mapper::testing::Record;
using core::mapper::testing::Stored;
using core::model::StringMap;

TEST(EtcdMapperTest, SecurityKeysFollowTheirType) {
  EtcdBrokerDTO etcd;
  etcd.host = "h:2379";
  EXPECT_EQ(Stored(etcd), (StringMap{{"etcd.host", "h:2379"}}));
  EtcdMapper em;
  EXPECT_EQ(em.MapEntityToDTO(Record("ETCD", Stored(etcd))).security_properties->type, "NONE");
  EtcdSecurityProperties provided;
  provided.type = "PROVIDED";
  provided.certificate = "C";
  provided.keystore = EtcdCertsProperties{"/k", "p"};
  etcd.security_properties = provided;
  EXPECT_EQ(Stored(etcd), (StringMap{{"etcd.host", "h:2379"},
                                     {"etcd.security.type", "PROVIDED"},
                                     {"etcd.certificate", "C"}}));
  provided.type = "LOCAL_STORAGE";
  etcd.security_properties = provided;
  EXPECT_EQ(Stored(etcd), (StringMap{{"etcd.host", "h:2379"},
                                     {"etcd.security.type", "LOCAL_STORAGE"},
                                     {"etcd.keystore.location", "/k"},
                                     {"etcd.keystore.password", "p"}}));
  provided.type = "";
  etcd.security_properties = provided;
  EXPECT_EQ(em.MapEntityToDTO(Record("ETCD", Stored(etcd))).security_properties->type, "NONE");
}

}  // namespace
}  // namespace vorn::etcd
