// The broker's threads under load: kcat processes (the reference client, outside this process so
// that ThreadSanitizer sees only the broker) produce, consume per partition, consume in a group and
// read metadata (also after SCRAM logins over TLS) at the same time, while a broker goes down and up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kafka_broker/kafka_broker.hpp"
#include "tests/kafka_broker/test_certs.hpp"
#include "tests/support/process.hpp"

namespace vorn::testing::kafka {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

TEST(KafkaTestBrokerLoad, ProducersConsumersAndAGroupAtOnce) {
  std::string dir = TempDir();
  TestCerts certs = WriteTestCerts(dir);
  ASSERT_FALSE(certs.ca.empty());
  ClusterOptions o;
  o.brokers = 3;
  o.listeners = {Security::Plaintext, Security::SaslSsl};
  o.sasl_users = {{"SCRAM-SHA-512", {{"alice", "alice-secret"}}}};
  o.tls = {certs.server_cert, certs.server_key, certs.ca, false};
  std::string error;
  auto cluster = KafkaTestCluster::Start(o, &error);
  ASSERT_TRUE(cluster) << error;
  ASSERT_TRUE(cluster->CreateTopic({.name = "load", .partitions = 3}));
  const std::string bs = cluster->Bootstrap();
  constexpr int kPerPartition = 300;

  std::vector<Process> producers, readers, others;
  for (int p = 0; p < 3; ++p) {
    std::string file = dir + "/in" + std::to_string(p);
    std::ofstream out(file);
    for (int i = 0; i < kPerPartition; ++i) out << p << "-" << i << "\n";
    out.close();
    readers.push_back(Process::Start({KCAT, "-b", bs, "-C", "-t", "load", "-p", std::to_string(p), "-o", "beginning",
                                      "-c", std::to_string(kPerPartition), "-q", "-X", "fetch.wait.max.ms=20"},
                                     dir));
    producers.push_back(Process::Start({KCAT, "-b", bs, "-P", "-t", "load", "-p", std::to_string(p), "-l", file,
                                        "-X", "linger.ms=1", "-X", "batch.num.messages=7"},
                                       dir));
  }
  others.push_back(Process::Start({KCAT, "-b", bs, "-G", "crowd", "-c", std::to_string(3 * kPerPartition), "-q",
                                   "-X", "auto.offset.reset=earliest", "-X", "fetch.wait.max.ms=20", "load"},
                                  dir));
  for (int i = 0; i < 3; ++i) others.push_back(Process::Start({KCAT, "-b", bs, "-L", "-q"}, dir));
  // Logins over TLS beside them.
  for (int i = 0; i < 2; ++i)
    others.push_back(Process::Start({KCAT, "-b", cluster->Bootstrap(1), "-L", "-q", "-X", "security.protocol=SASL_SSL",
                                     "-X", "sasl.mechanism=SCRAM-SHA-512", "-X", "sasl.username=alice", "-X",
                                     "sasl.password=alice-secret", "-X", "ssl.ca.location=" + certs.ca},
                                    dir));
  for (auto& p : producers) EXPECT_EQ(p.Wait(std::chrono::seconds(30)), 0) << p.Err();
  // Broker 3, the leader of partition 2, goes down and up while the readers may still fetch from
  // it: they reconnect and miss nothing. (Only after the producers: a produce whose answer is cut
  // off is sent again, as with any broker, and would be stored twice.)
  cluster->SetBrokerDown(3, true);
  cluster->SetBrokerDown(3, false);
  for (int p = 0; p < 3; ++p) {
    ASSERT_EQ(readers[p].Wait(std::chrono::seconds(30)), 0) << readers[p].Err();
    auto got = Lines(readers[p].Out());
    ASSERT_EQ(got.size(), static_cast<size_t>(kPerPartition)) << "partition " << p;
    for (int i = 0; i < kPerPartition; ++i) EXPECT_EQ(got[i], std::to_string(p) + "-" + std::to_string(i));
  }
  ASSERT_EQ(others[0].Wait(std::chrono::seconds(30)), 0) << others[0].Err();
  EXPECT_EQ(Lines(others[0].Out()).size(), static_cast<size_t>(3 * kPerPartition));
  for (size_t i = 1; i < others.size(); ++i) EXPECT_EQ(others[i].Wait(std::chrono::seconds(30)), 0);
  for (int p = 0; p < 3; ++p) EXPECT_EQ(cluster->HighWatermark("load", p), kPerPartition);
  EXPECT_NE(cluster->GroupState("crowd"), "Dead");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorn::testing::kafka
