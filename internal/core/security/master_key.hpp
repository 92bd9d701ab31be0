// The master key of the sealed-property codec: a 32-byte file "vorn.key" beside the main database,
// owner-only, created on first start while no sealed record needs an earlier key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn::sql {
class Database;
}

namespace vorn::core::security {

class EncryptedJSONCodec;

inline constexpr std::string_view kMasterKeyFileName = "vorn.key";

// The key file beside the main database's file; nothing for an in-memory database.
std::optional<std::string> MasterKeyPath(std::string_view main_db_dsn);

// What the sealed columns (brokers.properties, connection_credentials.properties) hold.
struct SealedRecordCount {
  int64_t wrapped = 0;  // data key wrapped under a master key
  int64_t bare = 0;     // older records holding the bare data key
};
Result<SealedRecordCount> CountSealedRecords(sql::Database& db);

// Reads the key file (32 bytes; group and other permission bits are removed). When the file does
// not exist it is created with a fresh random key, but only when `may_create`.
Result<std::string> LoadOrCreateMasterKey(const std::string& path, bool may_create,
                                          bool* created = nullptr);

// Seals again, under wrapped data keys, every record that still holds a bare data key; one
// transaction. Returns how many were re-sealed.
Result<int64_t> ResealLegacyRecords(sql::Database& db, const EncryptedJSONCodec& codec);

struct CodecInstallReport {
  std::string key_path;  // empty for an in-memory database (the key then lives in memory only)
  bool key_created = false;
  int64_t resealed = 0;
};

// Start-up: finds vorn.key beside the main database (creating it while no wrapped record exists),
// checks that it opens the stored records, installs the process-wide codec and re-seals records in
// the older bare-key form. A missing, damaged or wrong key while wrapped records exist fails.
Status InstallCodec(const std::string& main_db_dsn, sql::Database& db,
                    CodecInstallReport* report = nullptr);

}  // namespace vorn::core::security
