// The enumerations: their values, constants and validity test.
#include <gtest/gtest.h>

#include "pkg/models/model_test_util.hpp"
#include "pkg/models/models.hpp"

namespace vorn::models {
namespace {

// Walks the table of all enumerations. The strict less-than on neighbours proves two things at
// once: values are sorted and none occurs twice within one enumeration. The two totals at the end
// must be updated whenever a value or an enumeration is added or removed.
TEST(EnumerationsTest, CountsAndOrder) {
  int values = 0;
  for (const EnumerationInfo& e : kEnumerations) {
    values += e.count;
    for (int i = 0; i < e.count; ++i) {
      EXPECT_FALSE(e.values[i].empty()) << e.name;
      if (i > 0) {
        EXPECT_LT(e.values[i - 1], e.values[i]) << e.name;
      }
    }
  }
  EXPECT_EQ(std::size(kEnumerations), 94u);
  EXPECT_EQ(values, 508);
}

TEST(EnumerationsTest, ValidComparesWholeTextsByteForByte) {
  EXPECT_TRUE(BrokerType::IsValid("KAFKA"));
  EXPECT_TRUE(BrokerType(BrokerType::kKsqldb).Valid());
  // Covers empty text, other letter case, padding on either side and a mere prefix. "KSQL_DB" is
  // refused here yet valid for KafkaRichBrokerDtoFeatures below, so values are not shared between
  // enumerations.
  for (const char* t : {"", "kafka", "KAFKA ", " KAFKA", "KAF", "KSQL_DB"}) {
    EXPECT_FALSE(BrokerType::IsValid(t)) << t;
  }
  EXPECT_TRUE(KafkaRichBrokerDtoFeatures::IsValid("KSQL_DB"));
  EXPECT_TRUE(NatsAckPolicy::IsValid("all"));
  EXPECT_TRUE(NatsDeliverPolicy::IsValid("all"));
  EXPECT_FALSE(NatsAckPolicy::IsValid("ALL"));
  EXPECT_TRUE(PublishMessageType::IsValid("ALL"));
  EXPECT_FALSE(PublishMessageType::IsValid("all"));
  EXPECT_TRUE(TLS::IsValid(TLS::kSSL20Hello));
  EXPECT_FALSE(TLS::IsValid("SSL20HELLO"));
  // The listed spelling is what counts, so changing a value's text changes which input is valid.
  EXPECT_TRUE(Rate::IsValid("VARY_POOR"));
  EXPECT_FALSE(Rate::IsValid("VERY_POOR"));
  EXPECT_TRUE(NotificationSubType::IsValid("COLLECTION_SEND"));
  EXPECT_FALSE(NotificationSubType::IsValid("COLLECTION_SENT"));
  EXPECT_TRUE(NotificationSubType::IsValid(NotificationSubType::kTemplateShared));
  EXPECT_TRUE(NotificationSubType::IsValid(NotificationSubType::kTemplatesShared));
  // The three direction enumerations overlap without being equal: TAILING belongs to SeekDirection
  // alone, so they cannot be swapped for one another.
  EXPECT_TRUE(Direction::IsValid("NEWEST_FIRST"));
  EXPECT_TRUE(SeekDirectionSecond::IsValid("NEWEST_FIRST"));
  EXPECT_TRUE(SeekDirection::IsValid("TAILING"));
  EXPECT_FALSE(Direction::IsValid("TAILING"));
  EXPECT_FALSE(SeekDirectionSecond::IsValid("TAILING"));
  EXPECT_TRUE(ExternalRestCollectionType::IsValid("VORN"));
  EXPECT_TRUE(Serde::IsValid(Serde::kUUIDBinary));
  EXPECT_TRUE(api::SerdeUsage::IsValid(api::SerdeUsage::kDeserialize));
}

// Decoding does not check membership: "FETCH" is stored and written back unchanged, and code that
// cares must call `Valid()`. The JSON type is still checked, so a number fails, while null leaves
// the member absent.
TEST(EnumerationsTest, DecodingCarriesAnyText) {
  auto h = testing::Read<HttpRequestDto>(R"({"method":"FETCH","type":"NOT_A_TYPE"})");
  EXPECT_EQ(h.method, "FETCH");
  EXPECT_FALSE(h.method->Valid());
  EXPECT_EQ(testing::Write(h), R"({"method":"FETCH","type":"NOT_A_TYPE"})");
  HttpRequestDto bad;
  EXPECT_EQ(testing::ErrorText(bad.UnmarshalJSON(R"({"method":1})")),
            "error reading 'method': json: cannot unmarshal number into Go value of type "
            "models.HttpMethod");
  auto n = testing::Read<HttpRequestDto>(R"({"method":null})");
  EXPECT_FALSE(n.method);
}

}  // namespace
}  // namespace vorn::models
