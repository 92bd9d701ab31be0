// The etcd mapper's property keys, one case a line.
#include <gtest/gtest.h>

#include "internal/core/brokers/mapper/mapper_test_support.hpp"

namespace vorn::etcd {
namespace {

TEST(BrokerMappersTest, EtcdKeys) {
  core::mapper::testing::ExpectMapperCases({
      // etcd: the security keys follow their type; no type reads back as NONE.
      {"etcd without security",
       "ETCD",
       R"({"host":"h:2379"})",
       {{"etcd.host", "h:2379"}},
       R"({"securityProperties":{"type":"NONE"}})",
       {}},
      {"etcd PROVIDED",
       "ETCD",
       R"({"host":"h:2379","securityProperties":{"type":"PROVIDED","certificate":"C",
           "keystore":{"location":"/k","password":"p"}}})",
       {{"etcd.host", "h:2379"}, {"etcd.security.type", "PROVIDED"}, {"etcd.certificate", "C"}},
       "",
       {}},
      {"etcd LOCAL_STORAGE",
       "ETCD",
       R"({"host":"h:2379","securityProperties":{"type":"LOCAL_STORAGE","certificate":"C",
           "keystore":{"location":"/k","password":"p"}}})",
       {{"etcd.host", "h:2379"},
        {"etcd.security.type", "LOCAL_STORAGE"},
        {"etcd.keystore.location", "/k"},
        {"etcd.keystore.password", "p"}},
       "",
       {}},
      {"etcd empty type",
       "ETCD",
       R"({"host":"h:2379","securityProperties":{"type":"","certificate":"C",
           "keystore":{"location":"/k","password":"p"}}})",
       {{"etcd.host", "h:2379"}, {"etcd.security.type", ""}},
       R"({"securityProperties":{"type":"NONE"}})",
       {}},
      {"etcd stores read back",
       "ETCD",
       "",
       {{"etcd.security.type", "LOCAL_STORAGE"},
        {"etcd.truststore.location", "/t"},
        {"etcd.truststore.password", "p"}},
       R"({"securityProperties":{"truststore":{"location":"/t","password":"p"},"keystore":null}})",
       {}},

      // The login, under the kind's prefix; an empty member is not stored.
      {"etcd login",
       "ETCD",
       R"({"host":"h:2379","username":"u","password":"p"})",
       {{"etcd.host", "h:2379"}, {"etcd.username", "u"}, {"etcd.password", "p"}},
       R"({"username":"u","password":"p"})",
       {}},
  });
}

}  // namespace
}  // namespace vorn::etcd
