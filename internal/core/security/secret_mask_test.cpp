#include "internal/core/security/secret_mask.hpp"

#include <gtest/gtest.h>

namespace vorn::core::security {
namespace {

TEST(SecretMask, MasksThePasswordsInsideConnectionTexts) {
  struct Case {
    const char* text;
    const char* masked;
  };
  const Case cases[] = {
      {"postgres://u:pw@db:5432/app", "postgres://u:********@db:5432/app"},
      {"postgres://u:p@ss@db/app?sslmode=disable", "postgres://u:********@db/app?sslmode=disable"},
      {"jdbc:postgresql://db/app?user=u&password=pw&ssl=true",
       "jdbc:postgresql://db/app?user=u&password=********&ssl=true"},
      {"nats://u:pw@h1:4222,nats://v:qq@h2:4222",
       "nats://u:********@h1:4222,nats://v:********@h2:4222"},
      {"u:pw@redis-host:6379", "u:********@redis-host:6379"},
      {"tcp://h:61616?user=a&PWD=b", "tcp://h:61616?user=a&PWD=********"},
      // Nothing secret: unchanged.
      {"postgres://u@db/app", "postgres://u@db/app"},
      {"postgres://u:@db/app", "postgres://u:@db/app"},
      {"nats://h:4222", "nats://h:4222"},
      {"/var/data/app.db", "/var/data/app.db"},
      {"h1:9092,h2:9092", "h1:9092,h2:9092"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskConnectionSecrets(c.text), c.masked) << c.text;
}

TEST(SecretMask, TheMaskSentBackTakesTheStoredSecretAtItsPlace) {
  const std::string stored = "nats://u:first@h1:4222,nats://v:second@h2:4222";
  std::string masked = MaskConnectionSecrets(stored);
  EXPECT_EQ(RestoreConnectionSecrets(masked, stored), stored);
  // The host changed, the passwords came back masked.
  EXPECT_EQ(RestoreConnectionSecrets("nats://u:********@other:4222", stored),
            "nats://u:first@other:4222");
  // A new password is kept; a mask with nothing stored at its place becomes empty.
  EXPECT_EQ(RestoreConnectionSecrets("nats://u:new@h1,nats://v:********@h2", stored),
            "nats://u:new@h1,nats://v:second@h2");
  EXPECT_EQ(RestoreConnectionSecrets("postgres://u:********@db/app", "postgres://u@db/app"),
            "postgres://u:@db/app");
  EXPECT_EQ(
      RestoreConnectionSecrets("postgres://db/app?password=********", "postgres://u:pw@db/app"),
      "postgres://db/app?password=pw");
}

}  // namespace
}  // namespace vorn::core::security
